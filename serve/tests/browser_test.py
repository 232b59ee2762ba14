#!/usr/bin/env python3
"""The designer page in a real browser (headless Chromium).

    browser_test.py FIRDESIGN [--screenshot FILE.png]

Starts `FIRDESIGN serve` on a free loopback port, loads the page, changes a
band edge and checks that the plot and the band table follow, that a quick
run of edits ends on the newest design, that a refused spec shows the
server's message, and that a downloaded CSV holds the taps /api/design gives
for the same spec.  Exits 77 (skipped) when Chromium, its driver or Selenium
is missing; with --screenshot, also saves the page as a user sees it.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SKIP = 77


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


def find(names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")

CHROMIUM = find(["chromium", "chromium-browser", "google-chrome"])
DRIVER = find(["chromedriver"]) or (
    "/usr/bin/chromedriver" if os.path.exists("/usr/bin/chromedriver") else None)
if not CHROMIUM:
    skip("chromium is not installed (Debian: chromium)")
if not DRIVER:
    skip("chromedriver is not installed (Debian: chromium-driver)")

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(firdesign):
    """The server on a free loopback port: (process, base URL)."""
    for _ in range(5):
        port = free_port()
        proc = subprocess.Popen([firdesign, "serve", "--host", "127.0.0.1", "--port", str(port)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        base = "http://127.0.0.1:%d" % port
        deadline = time.time() + 10
        while time.time() < deadline and proc.poll() is None:
            try:
                with urllib.request.urlopen(base + "/", timeout=2) as r:
                    if r.status == 200:
                        return proc, base
            except OSError:
                time.sleep(0.1)
        proc.kill()
        proc.wait()
    print("FAIL the server did not start")
    sys.exit(1)


def post_json(url, spec):
    req = urllib.request.Request(url, data=json.dumps(spec).encode(), method="POST",
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read())


def browser(download_dir, profile_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile_dir,
                 "--window-size=1440,1000", "--hide-scrollbars"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root otherwise
    options.add_experimental_option("prefs", {
        "download.default_directory": download_dir,
        "download.prompt_for_download": False,
    })
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": download_dir})
    return driver


def spec_in_address(driver):
    fragment = urllib.parse.urlparse(driver.current_url).fragment
    return json.loads(urllib.parse.unquote(fragment))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    firdesign = sys.argv[1]
    screenshot = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None
    work = tempfile.mkdtemp(prefix="firserve-browser-")
    downloads = os.path.join(work, "downloads")
    os.mkdir(downloads)
    proc, base = start_server(firdesign)
    driver = None
    try:
        driver = browser(downloads, os.path.join(work, "profile"))
        wait = WebDriverWait(driver, 30)
        driver.get(base + "/")
        wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-designs"))

        def table_text():
            return driver.find_element(By.CSS_SELECTOR, "#results tbody").text

        def plot_image():
            return driver.execute_script(
                "return document.querySelector('#plot-mag canvas').toDataURL()")

        table_before, plot_before = table_text(), plot_image()
        check("PASS" in table_before or "FAIL" in table_before, "the band table shows PASS/FAIL")
        # The verdict the page states is the design's, the one its figures show.
        state = driver.find_element(By.ID, "state").text
        figures = driver.find_element(By.ID, "figures").text
        verdict = "PASS" if state.startswith("designed: PASS") else "FAIL"
        check(state.startswith("designed: PASS") or state.startswith("designed: FAIL: "),
              "the state starts with the verdict: " + state)
        check("Verification\n" + verdict in figures, "the figures show the same verdict")
        check("Group delay" in figures, "the figures show the group delay")
        first = spec_in_address(driver)
        check(first.get("bands") and len(first["bands"]) >= 2, "the address holds the design")

        # Change the first band's upper edge.
        hi = driver.find_element(By.CSS_SELECTOR, "#bands tbody tr:nth-child(1) input.hi")
        old_edge = hi.get_attribute("value")
        new_edge = "%g" % (float(old_edge) * 0.8)
        fs = float(driver.find_element(By.ID, "fs").get_attribute("value"))
        lo = "%g" % first["bands"][0]["edges"][0]

        def edges_text(upper):  # as the band table shows a band's edges
            return lo + " – " + upper + ("" if fs == 1 else " Hz")

        def shown():
            return driver.find_element(By.CSS_SELECTOR,
                                       "#results tbody tr.band td:nth-child(2)").text
        hi.clear()
        hi.send_keys(new_edge)
        wait.until(lambda d: table_text() != table_before and new_edge in table_text())
        check(new_edge in table_text(), "the band table shows the new edge " + new_edge)
        check(plot_image() != plot_before, "the magnitude plot changed")
        spec = spec_in_address(driver)
        check(spec["bands"][0]["edges"][1] == float(new_edge), "the address follows the edit")

        # A quick run of edits: the page ends on the last one, whatever order
        # the answers come in.
        digits = new_edge[:-1] if len(new_edge) > 1 else new_edge
        hi.clear()
        for ch in digits:
            hi.send_keys(ch)
            time.sleep(0.12)
        wait.until(lambda d: shown() == edges_text(digits))
        time.sleep(1.0)  # any late answer would land now
        check(shown() == edges_text(digits),
              "after quick edits the table shows the last edge: " + shown())

        # A refused spec: the server's own words near the inputs.
        hi.clear()
        hi.send_keys(str(int(fs)))  # beyond fs/2
        message = driver.find_element(By.ID, "message")
        wait.until(lambda d: message.is_displayed())
        status, answer = post_json(base + "/api/design", spec_in_address(driver))
        check(status == 400 and answer["error"] in message.text,
              "a refused spec shows the server's message: " + message.text[:90])

        # Back to a good spec, then download its taps as CSV.
        hi.clear()
        hi.send_keys(new_edge)
        wait.until(lambda d: not message.is_displayed())
        wait.until(lambda d: shown() == edges_text(new_edge))
        spec = spec_in_address(driver)
        driver.find_element(By.CSS_SELECTOR, "#formats button[data-format='csv']").click()
        path = os.path.join(downloads, "fir_taps.csv")
        deadline = time.time() + 20
        while time.time() < deadline and not os.path.exists(path):
            time.sleep(0.1)
        check(os.path.exists(path), "the CSV download arrived as fir_taps.csv")
        if os.path.exists(path):
            with open(path) as f:
                rows = [line.strip().split(",") for line in f if line.strip()]
            taps = [float(r[1]) for r in rows[1:]]
            status, result = post_json(base + "/api/design", spec)
            check(status == 200 and taps == result["taps"],
                  "the CSV holds the %d taps /api/design gives for the same spec" % len(taps))

        # Hover on the magnitude plot: the legend shows the frequency and the dB there.
        over = driver.find_element(By.CSS_SELECTOR, "#plot-mag .u-over")
        ActionChains(driver).move_to_element_with_offset(over, over.size["width"] // 4, 10).perform()
        values = lambda: [v.text for v in driver.find_elements(By.CSS_SELECTOR, "#plot-mag .u-legend .u-value")]
        wait.until(lambda d: all(v and v != "—" for v in values()))
        check(values()[0].endswith(" Hz") and values()[1].endswith(" dB"),
              "hover shows frequency and dB: " + " / ".join(values()))

        # A spec without weights, from a link: the page sends none, so that
        # the weights follow the same rule as in firdesign (here from the
        # targets) and the page shows the verdict /api/design gives.
        unweighted = {"taps": 70, "fs": 48000, "bands": [
            {"edges": [0, 9600], "gain": 1, "ripple_db": 0.1},
            {"edges": [12000, 24000], "gain": 0, "attenuation_db": 80}]}
        driver.get(base + "/#" + urllib.parse.quote(json.dumps(unweighted)))
        driver.refresh()
        wait.until(lambda d: driver.find_element(By.ID, "state").text.startswith("designed"))
        sent = spec_in_address(driver)
        check(all("weight" not in b for b in sent["bands"]),
              "a spec without weights is sent without them")
        status, result = post_json(base + "/api/design", sent)
        check(status == 200 and result["verdict"] == "PASS" and
              driver.find_element(By.ID, "state").text == "designed: PASS",
              "the page gives the verdict firdesign gives: " + result.get("verdict", "?"))

        # A length that misses its targets: the page finds the verified length
        # on request, the one /api/design?suggest=1 gives, and uses it.
        short = dict(unweighted, taps=30)
        driver.get(base + "/#" + urllib.parse.quote(json.dumps(short)))
        driver.refresh()
        wait.until(lambda d: driver.find_element(By.ID, "state").text.startswith("designed: FAIL"))
        # The notes are drawn afresh with every answer: their buttons are read
        # and clicked in the page, where no reference to one can go stale.
        def buttons():
            return driver.execute_script(
                "return [...document.querySelectorAll('#warnings button')].map(b => b.textContent)")

        def click(prefix):
            driver.execute_script(
                "for (const b of document.querySelectorAll('#warnings button'))"
                " if (b.textContent.startsWith(arguments[0])) { b.click(); return; }", prefix)
        check("find the shortest verified length" in buttons(),
              "a missed target offers the verified length")
        click("find the shortest verified length")
        wait.until(lambda d: any(t.startswith("use ") for t in buttons()))
        status, result = post_json(base + "/api/design?suggest=1", spec_in_address(driver))
        n = result.get("suggested_taps")
        check(status == 200 and n and "use %d taps" % n in buttons(),
              "the page offers the length /api/design?suggest=1 gives: %s" % n)
        click("use ")
        wait.until(lambda d: d.find_element(By.ID, "state").text.startswith("designed: PASS"))
        check(driver.find_element(By.ID, "taps").get_attribute("value") == str(n) and
              spec_in_address(driver)["taps"] == n,
              "using it designs %s taps, which pass" % n)

        # The refused spec above is a 400 the console notes; anything else
        # (a script error, a policy violation) is a fault.
        problems = [e["message"] for e in driver.get_log("browser")
                    if e["level"] == "SEVERE" and not (
                        "/api/design" in e["message"] and "status of 400" in e["message"])]
        check(not problems, "no errors or policy violations in the browser console" +
              ("" if not problems else ": " + problems[0][:200]))

        if screenshot:
            # The page as a user first sees it, at its full height.
            driver.get(base + "/")
            wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-designs"))
            height = driver.execute_script("return document.documentElement.scrollHeight")
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": 1440, "height": height, "deviceScaleFactor": 1, "mobile": False})
            time.sleep(0.8)
            driver.save_screenshot(screenshot)
            print("screenshot: " + screenshot)
    finally:
        if driver:
            driver.quit()
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
