// The filter designer page: the design form, the link that holds it, the
// design requests (debounced; only the newest answer is shown), the plots,
// the per-band table and the downloads.  Everything is computed by the
// server; this file only moves numbers to the screen.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);

  const DEFAULT_SPEC = {
    taps: 71,
    type: "bandpass",
    fs: 48000,
    bands: [
      { edges: [0, 9600], gain: 1, weight: 1, ripple_db: 0.1 },
      { edges: [12000, 24000], gain: 0, weight: 50, attenuation_db: 80 },
    ],
  };
  const TARGET_KEYS = ["ripple_db", "attenuation_db", "deviation"];
  const TARGET_LABELS = { "": "none", ripple_db: "ripple dB", attenuation_db: "atten. dB", deviation: "deviation" };
  const DEBOUNCE_MS = 300;

  const form = {
    type: $("type"), fs: $("fs"), taps: $("taps"), auto: $("auto"),
    bands: document.querySelector("#bands tbody"), quantize: $("quantize"), name: $("name"),
  };
  let latest = 0;          // the number of the newest design request
  let inflight = null;     // its AbortController
  let timer = 0;
  let lastResult = null;   // the newest result shown
  // Keys of a design from a link that the form does not edit ("engine",
  // "grid_density", ...): carried along unchanged, so the link keeps meaning
  // what it said, and the server judges them.
  let carried = {};
  const FORM_KEYS = ["taps", "type", "fs", "name", "bands"];
  const plots = { mag: null, zoom: null, imp: null };

  // ------------------------------------------------------------------ numbers

  function fmt(x, digits) {
    if (x === null || x === undefined || !Number.isFinite(x)) return "—";
    return String(Number(x.toPrecision(digits || 6)));
  }
  function fmtExp(x) {
    if (x === null || x === undefined || !Number.isFinite(x)) return "—";
    if (x === 0) return "0";
    const a = Math.abs(x);
    return a >= 1e-3 && a < 1e4 ? fmt(x, 4) : x.toExponential(3);
  }
  // A form field as a number for the design: blank stays missing, text that is
  // no number goes to the server as it is so that its refusal names it.
  function fieldValue(input) {
    const text = input.value.trim();
    if (text === "") return undefined;
    const n = Number(text);
    input.classList.toggle("invalid", !Number.isFinite(n));
    return Number.isFinite(n) ? n : text;
  }
  // "1" -> 1, "0.5, 1" -> [0.5, 1] (a gain sloped across the band).
  function profileValue(input) {
    const text = input.value.trim();
    if (text.startsWith("[")) {  // [[f, g], ...] points, as a link may hold them
      try {
        const value = JSON.parse(text);
        input.classList.remove("invalid");
        return value;
      } catch (e) {
        input.classList.add("invalid");
        return text;
      }
    }
    if (text.includes(",")) {
      const parts = text.split(",").map((s) => Number(s.trim()));
      const ok = parts.length === 2 && parts.every(Number.isFinite);
      input.classList.toggle("invalid", !ok);
      return ok ? parts : text;
    }
    return fieldValue(input);
  }
  function profileText(p) {
    if (p === undefined || p === null) return "";
    if (Array.isArray(p)) return p.length === 2 && !Array.isArray(p[0]) ? p.join(", ") : JSON.stringify(p);
    return String(p);
  }
  function unit(fs) { return fs === 1 ? "" : " Hz"; }

  // ----------------------------------------------------------------- the form

  function addBandRow(band) {
    const tr = document.createElement("tr");
    const cell = (child, cls) => {
      const td = document.createElement("td");
      if (cls) td.className = cls;
      if (child) td.appendChild(child);
      tr.appendChild(td);
      return td;
    };
    const text = (value, label, cls) => {
      const input = document.createElement("input");
      input.type = "text";
      input.autocomplete = "off";
      input.setAttribute("aria-label", label);
      if (cls) input.className = cls;
      input.value = value === undefined || value === null ? "" : String(value);
      return input;
    };
    const edges = Array.isArray(band.edges) ? band.edges : [];
    cell(null);
    cell(text(edges[0], "lower edge", "lo"));
    cell(text(edges[1], "upper edge", "hi"));
    cell(text(profileText(band.gain !== undefined ? band.gain : 1), "gain", "gain"));
    // A weight left empty is not sent: the weights then follow the rule
    // firdesign and the Python module follow (from the targets when no band
    // gives one and every band has one, else 1).
    const weight = text(profileText(band.weight), "weight", "weight");
    weight.placeholder = "auto";
    weight.title = "empty: from the targets when no band gives a weight and every band has a target, else 1";
    cell(weight);
    const kind = document.createElement("select");
    kind.className = "target-kind";
    kind.setAttribute("aria-label", "target kind");
    let chosen = "";
    for (const key of ["", ...TARGET_KEYS]) {
      const option = document.createElement("option");
      option.value = key;
      option.textContent = TARGET_LABELS[key];
      kind.appendChild(option);
      if (key && band[key] !== undefined) chosen = key;
    }
    kind.value = chosen;
    const target = text(chosen ? band[chosen] : "", "target value", "target-value");
    target.disabled = !chosen;
    cell(kind, "target");
    cell(target);
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "remove";
    remove.title = "remove this band";
    remove.textContent = "×";
    remove.addEventListener("click", () => { tr.remove(); renumber(); changed(); });
    cell(remove);
    kind.addEventListener("change", () => {
      target.disabled = !kind.value;
      if (!kind.value) target.value = "";
      else if (target.value === "") target.value = kind.value === "attenuation_db" ? "60" : kind.value === "ripple_db" ? "0.1" : "0.01";
    });
    form.bands.appendChild(tr);
    renumber();
  }

  function renumber() {
    [...form.bands.rows].forEach((tr, k) => { tr.cells[0].textContent = String(k + 1); });
  }

  function specFromForm() {
    const spec = Object.assign({}, carried);
    spec.taps = form.auto.checked ? "auto" : fieldValue(form.taps);
    spec.type = form.type.value;
    spec.fs = fieldValue(form.fs);
    if (spec.fs === undefined) delete spec.fs;
    if (spec.taps === undefined) delete spec.taps;
    const name = form.name.value.trim();
    if (name) spec.name = name;
    spec.bands = [...form.bands.rows].map((tr) => {
      const q = (cls) => tr.querySelector("." + cls);
      const band = { edges: [fieldValue(q("lo")), fieldValue(q("hi"))] };
      const gain = profileValue(q("gain"));
      const weight = profileValue(q("weight"));
      if (gain !== undefined) band.gain = gain;
      if (weight !== undefined) band.weight = weight;
      const kind = q("target-kind").value;
      const value = fieldValue(q("target-value"));
      if (kind && value !== undefined) band[kind] = value;
      return band;
    });
    return spec;
  }

  function formFromSpec(spec) {
    carried = {};
    for (const key of Object.keys(spec)) if (!FORM_KEYS.includes(key)) carried[key] = spec[key];
    form.type.value = ["bandpass", "differentiator", "hilbert", "halfband"].includes(spec.type) ? spec.type : "bandpass";
    form.fs.value = spec.fs === undefined ? "1" : String(spec.fs);
    form.auto.checked = spec.taps === "auto";
    form.taps.value = spec.taps === "auto" || spec.taps === undefined ? "" : String(spec.taps);
    form.taps.disabled = form.auto.checked;
    form.name.value = typeof spec.name === "string" ? spec.name : "";
    form.bands.replaceChildren();
    for (const band of Array.isArray(spec.bands) ? spec.bands : []) addBandRow(band || {});
    updateHints();
  }

  function updateHints() {
    $("gain-head").textContent = form.type.value === "differentiator" ? "slope" : "gain";
    const fs = Number(form.fs.value);
    $("units-hint").textContent = Number.isFinite(fs) && fs > 0
      ? (fs === 1 ? "edges in cycles per sample, 0 .. 0.5" : "edges in Hz, 0 .. " + fmt(fs / 2))
      : "";
  }

  // ------------------------------------------------------- the address (link)

  function specFromAddress() {
    const hash = location.hash.replace(/^#/, "");
    if (!hash) return null;
    try {
      const spec = JSON.parse(decodeURIComponent(hash));
      return spec && typeof spec === "object" ? spec : null;
    } catch (e) {
      return null;
    }
  }
  function writeAddress(spec) {
    const hash = "#" + encodeURIComponent(JSON.stringify(spec));
    if (location.hash !== hash) history.replaceState(null, "", hash);
  }

  // ------------------------------------------------------------ the requests

  function setState(text, kind) {
    const el = $("state");
    el.textContent = text;
    el.className = "state " + (kind || "");
  }
  function showMessage(title, text) {
    const el = $("message");
    el.replaceChildren();
    if (!text) { el.hidden = true; return; }
    const strong = document.createElement("strong");
    strong.textContent = title;
    el.append(strong, document.createTextNode(text));
    el.hidden = false;
  }

  function changed() {
    updateHints();
    const spec = specFromForm();
    writeAddress(spec);
    // An answer still on its way is for a design the form no longer holds.
    ++latest;
    if (inflight) inflight.abort();
    clearTimeout(timer);
    timer = setTimeout(() => design(spec), DEBOUNCE_MS);
    setState("editing…", "busy");
  }

  // With `suggest`, a length that misses its targets comes back with the
  // shortest verified length that meets them (a search: asked for by a
  // button, not on every edit).
  async function design(spec, suggest = false) {
    const seq = ++latest;
    if (inflight) inflight.abort();
    const controller = new AbortController();
    inflight = controller;
    setState("designing…", "busy");
    let reply, data;
    try {
      // With a word length, the figures after quantization come too.
      const bits = form.quantize.value.trim();
      const params = [];
      if (bits) params.push("quantize=" + encodeURIComponent(bits));
      if (suggest) params.push("suggest=1");
      const query = params.length ? "?" + params.join("&") : "";
      reply = await fetch("/api/design" + query, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(spec),
        signal: controller.signal,
      });
      data = await reply.json();
    } catch (e) {
      if (seq !== latest) return;  // aborted by a newer request
      refused("The server could not be reached: ", String(e.message || e));
      return;
    }
    if (seq !== latest) return;  // a newer request is on its way: this answer is old
    inflight = null;
    if (!reply.ok) {
      refused(reply.status === 503 ? "The server is busy: " : "The specification was refused: ",
        data && data.error ? data.error : "status " + reply.status);
      return;
    }
    showMessage("", "");
    lastResult = data;
    render(data);
    document.body.dataset.designs = String(seq);
  }

  function refused(title, text) {
    showMessage(title, text);
    setState("refused", "bad");
    $("plots").classList.add("stale");
    document.body.dataset.refused = String(latest);
  }

  // ------------------------------------------------------------- the results

  function render(r) {
    $("plots").classList.remove("stale", "blank");
    // The verdict is the design's, as firdesign and the Python module give it.
    const ok = r.verdict === "PASS";
    setState(ok ? "designed: PASS" : "designed: FAIL: " + r.failure, ok ? "ok" : "bad");
    renderFigures(r);
    renderResults(r);
    renderPlots(r);
  }

  function renderFigures(r) {
    const ok = r.verdict === "PASS";
    form.taps.placeholder = form.auto.checked ? String(r.length) : "";
    const items = [
      ["Length", r.length + " taps" + (r.estimate ? " (auto)" : ""), ""],
      ["Deviation (weighted)", fmtExp(r.deviation) +
        (r.engine_deviation !== undefined && r.engine_deviation !== r.deviation
          ? " (the classic engine's own level " + fmtExp(r.engine_deviation) + ")" : ""), ""],
      ["Group delay", r.group_delay.samples + " samples" + (r.fs !== 1 ? " (" + fmtExp(r.group_delay.seconds) + " s)" : ""), ""],
      ["Iterations", String(r.iterations), ""],
      ["Optimality gap", fmtExp(r.verify ? r.verify.optimality_gap : null), ""],
      ["Alternations", r.verify ? r.verify.alternations + " of " + r.verify.needed : "—", ""],
      ["Verification", r.verdict, ok ? "pass" : "fail"],
    ];
    const dl = $("figures");
    dl.replaceChildren();
    for (const [label, value, cls] of items) {
      const div = document.createElement("div");
      const dt = document.createElement("dt");
      const dd = document.createElement("dd");
      dt.textContent = label;
      dd.textContent = value;
      if (cls) dd.className = cls;
      div.append(dt, dd);
      dl.appendChild(div);
    }
    const notes = [];  // [text, is it a warning, a button's [label, action]]
    if (r.estimate) notes.push(["Length searched: estimate " + r.estimate.taps + " (" + r.estimate.method + "), tried " + r.estimate.tried.join(", ") + ", chose " + r.estimate.chosen + ".", false]);
    if (!r.converged) notes.push([r.message, true]);
    for (const w of r.warnings || []) notes.push([w, true]);
    // A length given that misses a target: the verified length on request.
    const missed = !r.estimate && r.bands.some((b) => b.target_met === false);
    if (missed && r.suggested_taps !== undefined) {
      const n = r.suggested_taps;
      notes.push([n + " taps meet every target (verified).", false, ["use " + n + " taps", () => {
        form.auto.checked = false;
        form.taps.disabled = false;
        form.taps.value = String(n);
        changed();
      }]]);
    } else if (missed) {
      notes.push(["A target is missed at this length.", true, ["find the shortest verified length", (button) => {
        button.disabled = true;
        button.textContent = "searching…";
        design(specFromForm(), true);
      }]]);
    }
    if (r.quantized) {
      const q = r.quantized;
      const figures = q.bands.map((b, k) => "band " + (k + 1) + " " + achievedText(b, r.type)).join(", ");
      notes.push(["Quantized to " + q.bits + " bits (" + q.frac_bits + " fraction bits): " + figures + "; " +
        (q.pass ? "every target still met" : "a target is missed after quantization") +
        (q.saturated ? ", " + q.saturated + " taps clipped" : "") + ".", !q.pass]);
    }
    const ul = $("warnings");
    ul.replaceChildren();
    for (const [n, warning, action] of notes) {
      const li = document.createElement("li");
      li.textContent = n;
      if (!warning) li.className = "info";
      if (action) {
        const button = document.createElement("button");
        button.type = "button";
        button.className = "note-action";
        button.textContent = action[0];
        button.addEventListener("click", () => action[1](button));
        li.append(" ", button);
      }
      ul.appendChild(li);
    }
  }

  function targetText(t) {
    if (!t) return "—";
    if (t.ripple_db !== undefined) return "≤ " + fmt(t.ripple_db, 4) + " dB ripple";
    if (t.attenuation_db !== undefined) return "≥ " + fmt(t.attenuation_db, 4) + " dB atten.";
    if (t.deviation !== undefined) return "≤ " + fmtExp(t.deviation) + " deviation";
    return "—";
  }
  function achievedText(b, type) {
    if (type === "differentiator") return fmtExp(b.deviation) + " deviation";
    if (b.ripple_db !== undefined) return fmt(b.ripple_db, 4) + " dB ripple";
    if (b.attenuation_db !== undefined) return fmt(b.attenuation_db, 4) + " dB atten.";
    return "—";
  }

  function renderResults(r) {
    const tbody = document.querySelector("#results tbody");
    tbody.replaceChildren();
    const u = unit(r.fs);
    const row = (cells, cls) => {
      const tr = document.createElement("tr");
      if (cls) tr.className = cls;
      for (const [text, c, span] of cells) {
        const td = document.createElement("td");
        td.textContent = text;
        if (c) td.className = c;
        if (span) td.colSpan = span;
        tr.appendChild(td);
      }
      tbody.appendChild(tr);
    };
    r.bands.forEach((b, k) => {
      const verdict = b.target ? (b.target_met ? "PASS" : "FAIL") : "no target";
      row([
        [String(k + 1)],
        [fmt(b.edges[0]) + " – " + fmt(b.edges[1]) + u],
        [(r.type === "differentiator" ? "slope " : "") + profileText(b.gain)],
        [targetText(b.target)],
        [achievedText(b, r.type)],
        [fmtExp(b.deviation)],
        [verdict, b.target ? (b.target_met ? "pass" : "fail") : "none"],
      ], "band");
      if (b.transition_peak_db !== undefined && k + 1 < r.bands.length) {
        row([
          [""],
          ["transition " + fmt(b.edges[1]) + " – " + fmt(r.bands[k + 1].edges[0]) + u + ": peak " +
            fmt(b.transition_peak_db, 4) + " dB at " + fmt(b.transition_peak_f) + u +
            (b.transition_bump ? " — above the bands beside it" : ""), b.transition_bump ? "bump" : "", 6],
        ], "transition");
      }
    });
  }

  // ----------------------------------------------------------------- plots

  // The limits a band's target puts on |H| in dB: {lo, hi, upper, lower}
  // (either bound may be missing).  Only constant gains get a mask.
  function masks(r) {
    if (r.type === "differentiator") return [];
    const out = [];
    for (const b of r.bands) {
      const g = b.gain, t = b.target;
      if (typeof g !== "number" || !t) continue;
      const m = { lo: b.edges[0], hi: b.edges[1] };
      const ag = Math.abs(g);
      let d;
      if (t.ripple_db !== undefined && ag > 0) {
        const x = Math.pow(10, t.ripple_db / 20);
        d = ag * (x - 1) / (x + 1);
      } else if (t.attenuation_db !== undefined) {
        d = Math.pow(10, -t.attenuation_db / 20);
      } else if (t.deviation !== undefined) {
        d = t.deviation;
      }
      if (d === undefined) continue;
      m.upper = 20 * Math.log10(ag + d);
      if (ag - d > 0) m.lower = 20 * Math.log10(ag - d);
      out.push(m);
    }
    return out;
  }

  // `below`: also shade what a lower bound forbids (the passband zoom); the
  // full view only draws the line, so that a passband does not look barred.
  function drawMask(u, list, bands, below) {
    const ctx = u.ctx;
    const { left, top, width, height } = u.bbox;
    ctx.save();
    ctx.beginPath();
    ctx.rect(left, top, width, height);
    ctx.clip();
    // Transition bands, where the response is free: a light grey.
    ctx.fillStyle = "rgba(93, 107, 126, 0.07)";
    for (let k = 0; k + 1 < bands.length; k++) {
      const x0 = u.valToPos(bands[k].edges[1], "x", true), x1 = u.valToPos(bands[k + 1].edges[0], "x", true);
      if (x1 > x0) ctx.fillRect(x0, top, x1 - x0, height);
    }
    // What a band's target forbids: red above the upper and below the lower bound.
    const dpr = window.devicePixelRatio || 1;
    for (const m of list) {
      const x0 = u.valToPos(m.lo, "x", true), x1 = u.valToPos(m.hi, "x", true);
      ctx.fillStyle = "rgba(179, 38, 30, 0.10)";
      ctx.strokeStyle = "rgba(179, 38, 30, 0.85)";
      ctx.lineWidth = 1.25 * dpr;
      ctx.setLineDash([5 * dpr, 3 * dpr]);
      if (m.upper !== undefined) {
        const y = u.valToPos(m.upper, "y", true);
        if (y > top) ctx.fillRect(x0, top, x1 - x0, y - top);
        ctx.beginPath(); ctx.moveTo(x0, y); ctx.lineTo(x1, y); ctx.stroke();
      }
      if (m.lower !== undefined) {
        const y = u.valToPos(m.lower, "y", true);
        if (below && y < top + height) ctx.fillRect(x0, y, x1 - x0, top + height - y);
        ctx.beginPath(); ctx.moveTo(x0, y); ctx.lineTo(x1, y); ctx.stroke();
      }
    }
    ctx.restore();
  }

  function plotWidth(el) { return Math.max(200, el.clientWidth); }

  function makePlot(el, height, opts, data) {
    return new uPlot(Object.assign({ width: plotWidth(el), height: height }, opts), data, el);
  }

  const axisStyle = { stroke: "#5d6b7e", grid: { stroke: "#e6eaef", width: 1 }, ticks: { stroke: "#d0d7e0", width: 1 } };

  function renderPlots(r) {
    const f = r.response.f, db = r.response.db;
    const u = unit(r.fs);
    const mask = masks(r);
    const fmtF = (v) => (v === null || v === undefined ? "—" : fmt(v, 6) + u);
    const fmtDb = (v) => (v === null || v === undefined ? "—" : v.toFixed(v > -1 && v < 1 ? 4 : 2) + " dB");
    const nyquist = r.fs / 2;

    // The magnitude: from a little above the peak down to a margin below the
    // deepest target and the stopbands' highest lobe, not to the -300 dB of an
    // exact zero.
    let deepest = 0;
    for (const m of mask) if (m.upper !== undefined) deepest = Math.min(deepest, m.upper);
    let peak = -Infinity, low = Infinity, lobe = -Infinity;
    const stopbands = r.bands.filter((b) => b.gain === 0);
    for (let k = 0; k < db.length; k++) {
      const v = db[k];
      if (v > peak) peak = v;
      if (v < low) low = v;
      if (stopbands.some((b) => f[k] >= b.edges[0] && f[k] <= b.edges[1]) && v > lobe) lobe = v;
    }
    const reference = Math.min(deepest, Number.isFinite(lobe) ? lobe : -70);
    const yMin = Math.max(Math.floor(low / 10) * 10, Math.floor((reference - 30) / 10) * 10);
    const yMax = Math.max(5, Math.ceil((peak + 3) / 5) * 5);

    const magOpts = {
      scales: { x: { time: false, range: [0, nyquist] }, y: { range: [yMin, yMax] } },
      axes: [
        Object.assign({ label: r.fs === 1 ? "frequency (cycles/sample)" : "frequency (Hz)", values: (self, ticks) => ticks.map((t) => fmt(t, 6)) }, axisStyle),
        Object.assign({ label: "magnitude (dB)", size: 56 }, axisStyle),
      ],
      series: [
        { label: "f", value: (self, v) => fmtF(v) },
        { label: "|H|", stroke: "#1f5fbf", width: 1.5, value: (self, v) => fmtDb(v), points: { show: false } },
      ],
      cursor: { drag: { x: true, y: false } },
      hooks: { drawAxes: [(self) => drawMask(self, mask, r.bands, false)] },
    };
    if (plots.mag) plots.mag.destroy();
    plots.mag = makePlot($("plot-mag"), 340, magOpts, [f, db]);

    renderZoom(r, mask, fmtF, fmtDb);

    // The impulse response as stems.
    const n = r.taps.length;
    const index = Array.from({ length: n }, (_, k) => k);
    const impOpts = {
      scales: { x: { time: false, range: [-0.5, n - 0.5] }, y: { range: (self, lo, hi) => { const a = Math.max(Math.abs(lo), Math.abs(hi)) * 1.1 || 1; return [-a, a]; } } },
      axes: [Object.assign({ label: "tap", values: (self, ticks) => ticks.map((t) => (Number.isInteger(t) ? String(t) : "")) }, axisStyle), Object.assign({ label: "h[k]", size: tickRoom, values: (self, ticks) => ticks.map((t) => fmt(t, 3)) }, axisStyle)],
      series: [
        { label: "k", value: (self, v) => (v === null || v === undefined ? "—" : String(v)) },
        { label: "h", stroke: "#1f5fbf", width: 0, paths: () => null, value: (self, v) => (v === null || v === undefined ? "—" : v.toPrecision(8)),
          points: { show: n <= 400, size: 4, fill: "#1f5fbf", stroke: "#1f5fbf" } },
      ],
      hooks: { draw: [(self) => drawStems(self)] },
    };
    if (plots.imp) plots.imp.destroy();
    plots.imp = makePlot($("plot-imp"), 240, impOpts, [index, r.taps]);
  }

  // Room for the longest tick label of an axis (a long filter's small taps
  // read "-0.000123"), so that no label is cut.
  function tickRoom(self, values) {
    const longest = values ? Math.max(0, ...values.map((v) => String(v).length)) : 4;
    return Math.max(50, 8 * longest + 24);
  }

  function drawStems(u) {
    const ctx = u.ctx, xs = u.data[0], ys = u.data[1];
    const { left, top, width, height } = u.bbox;
    ctx.save();
    ctx.beginPath();
    ctx.rect(left, top, width, height);
    ctx.clip();
    ctx.strokeStyle = "#1f5fbf";
    ctx.lineWidth = window.devicePixelRatio || 1;
    const y0 = u.valToPos(0, "y", true);
    ctx.beginPath();
    for (let k = 0; k < xs.length; k++) {
      const x = u.valToPos(xs[k], "x", true);
      ctx.moveTo(x, y0);
      ctx.lineTo(x, u.valToPos(ys[k], "y", true));
    }
    ctx.stroke();
    ctx.strokeStyle = "#9aa6b5";
    ctx.beginPath(); ctx.moveTo(left, y0); ctx.lineTo(left + width, y0); ctx.stroke();
    ctx.restore();
  }

  // The passband zoom: one band at a time, chosen in the select (the
  // passbands first), with the mask's bounds in view.
  function renderZoom(r, mask, fmtF, fmtDb) {
    const select = $("zoom-band");
    const previous = select.value;
    const choices = r.bands.map((b, k) => k).filter((k) => profileText(r.bands[k].gain) !== "0");
    const list = choices.length ? choices : r.bands.map((b, k) => k);
    select.replaceChildren();
    for (const k of list) {
      const option = document.createElement("option");
      option.value = String(k);
      option.textContent = "band " + (k + 1) + ": " + fmt(r.bands[k].edges[0]) + " – " + fmt(r.bands[k].edges[1]);
      select.appendChild(option);
    }
    if (list.map(String).includes(previous)) select.value = previous;
    const band = r.bands[Number(select.value)];
    const lo = band.edges[0], hi = band.edges[1];
    const f = r.response.f, db = r.response.db;
    // A differentiator's band is a slope: drawn as |H| itself beside the
    // desired slope * f (f normalised), where dB would hide it.
    const linear = r.type === "differentiator";
    const slope = typeof band.gain === "number" ? band.gain : null;
    $("zoom-title").textContent = linear ? "Band" : "Passband";
    const zf = [], zdb = [];
    for (let k = 0; k < f.length; k++) {
      if (f[k] < lo || f[k] > hi) continue;
      zf.push(f[k]);
      zdb.push(linear ? Math.pow(10, db[k] / 20) : db[k]);
    }
    let a = Infinity, b = -Infinity;
    for (const v of zdb) { a = Math.min(a, v); b = Math.max(b, v); }
    if (!linear) {
      for (const m of mask) if (m.lo === lo && m.hi === hi) {
        if (m.upper !== undefined) b = Math.max(b, m.upper);
        if (m.lower !== undefined) a = Math.min(a, m.lower);
      }
    }
    if (!Number.isFinite(a)) { a = -1; b = 1; }
    const pad = Math.max((b - a) * 0.15, 1e-4);
    const opts = {
      scales: { x: { time: false, range: [lo, hi === lo ? lo + 1e-9 : hi] }, y: { range: [a - pad, b + pad] } },
      axes: [
        Object.assign({ label: r.fs === 1 ? "frequency (cycles/sample)" : "frequency (Hz)", values: (self, ticks) => ticks.map((t) => fmt(t, 6)) }, axisStyle),
        Object.assign({ label: linear ? "|H|" : "dB", size: 64, values: (self, ticks) => ticks.map((t) => fmt(t, 4)) }, axisStyle),
      ],
      series: [
        { label: "f", value: (self, v) => fmtF(v) },
        { label: "|H|", stroke: "#1f5fbf", width: 1.5, points: { show: false },
          value: (self, v) => (linear ? (v === null || v === undefined ? "—" : v.toPrecision(7)) : fmtDb(v)) },
      ],
      hooks: { drawAxes: [(self) => (linear
        ? drawSlope(self, lo, hi, slope, r.fs)
        : drawMask(self, mask.filter((m) => m.lo === lo && m.hi === hi), [], true))] },
    };
    if (plots.zoom) plots.zoom.destroy();
    plots.zoom = makePlot($("plot-zoom"), 240, opts, [zf, zdb]);
  }

  // The desired response of a differentiator's band, dashed.
  function drawSlope(u, lo, hi, slope, fs) {
    if (slope === null) return;
    const ctx = u.ctx;
    const dpr = window.devicePixelRatio || 1;
    ctx.save();
    ctx.strokeStyle = "rgba(179, 38, 30, 0.85)";
    ctx.lineWidth = 1.25 * dpr;
    ctx.setLineDash([5 * dpr, 3 * dpr]);
    ctx.beginPath();
    ctx.moveTo(u.valToPos(lo, "x", true), u.valToPos(Math.abs(slope) * lo / fs, "y", true));
    ctx.lineTo(u.valToPos(hi, "x", true), u.valToPos(Math.abs(slope) * hi / fs, "y", true));
    ctx.stroke();
    ctx.restore();
  }

  function resizePlots() {
    for (const [key, id] of [["mag", "plot-mag"], ["zoom", "plot-zoom"], ["imp", "plot-imp"]]) {
      const p = plots[key];
      if (p) p.setSize({ width: plotWidth($(id)), height: p.height });
    }
  }

  // -------------------------------------------------------------- downloads

  async function download(format) {
    const spec = specFromForm();
    let query = "format=" + encodeURIComponent(format);
    const bits = form.quantize.value.trim();
    if (bits) query += "&quantize=" + encodeURIComponent(bits);
    let reply;
    try {
      reply = await fetch("/api/export?" + query, {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(spec),
      });
    } catch (e) {
      showMessage("The server could not be reached: ", String(e.message || e));
      return;
    }
    if (!reply.ok) {
      let text = "status " + reply.status;
      try { text = (await reply.json()).error || text; } catch (e) { /* not JSON */ }
      showMessage("The download was refused: ", text);
      return;
    }
    const disposition = reply.headers.get("Content-Disposition") || "";
    const match = /filename="([^"]+)"/.exec(disposition);
    const blob = await reply.blob();
    const url = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = url;
    a.download = match ? match[1] : "fir_taps." + format;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // ------------------------------------------------------------------ start

  function start() {
    const fromLink = specFromAddress();
    formFromSpec(fromLink || DEFAULT_SPEC);
    if (location.hash && !fromLink) showMessage("The link's specification could not be read: ", "the default filter is shown instead.");
    const spec = specFromForm();
    writeAddress(spec);
    design(spec);

    document.querySelector(".inputs").addEventListener("input", changed);
    document.querySelector(".inputs").addEventListener("change", (e) => {
      if (e.target === form.auto) form.taps.disabled = form.auto.checked;
      if (e.target.tagName === "SELECT" || e.target.type === "checkbox") changed();
    });
    $("add-band").addEventListener("click", () => {
      const rows = form.bands.rows;
      const fs = Number(form.fs.value) || 1;
      const last = rows.length ? Number(rows[rows.length - 1].querySelector(".hi").value) : 0;
      const lo = Number.isFinite(last) ? last : 0;
      addBandRow({ edges: [lo, fs / 2], gain: 0 });
      changed();
    });
    $("copy-link").addEventListener("click", async () => {
      try {
        await navigator.clipboard.writeText(location.href);
        $("copied").textContent = "copied";
      } catch (e) {
        $("copied").textContent = "select the address bar to copy it";
      }
      setTimeout(() => { $("copied").textContent = ""; }, 2500);
    });
    $("zoom-band").addEventListener("change", () => { if (lastResult) renderPlots(lastResult); });
    for (const button of document.querySelectorAll("#formats button"))
      button.addEventListener("click", () => download(button.dataset.format));
    window.addEventListener("hashchange", () => {
      const spec = specFromAddress();
      if (!spec) return;
      formFromSpec(spec);
      design(specFromForm());
    });
    let resizeTimer = 0;
    window.addEventListener("resize", () => { clearTimeout(resizeTimer); resizeTimer = setTimeout(resizePlots, 100); });
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
