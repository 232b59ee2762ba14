# bandpass filter, 21 taps (type I: symmetric, odd length), fs = 1, modern engine
#   band edges      gain weight target achieved
#   1    0 .. 0.2   1    1      -      ripple 0.1978 dB, dev 0.0114, 6 extrema
#   2    0.3 .. 0.5 0    1      -      atten 38.87 dB, dev 0.0114, 6 extrema
#   transition 0.2 .. 0.3: peak -0.09946 dB at 0.2
# deviation 0.0113852 (largest weighted error), 3 iterations, converged
#   Converged in 3 iterations: the certified optimality gap reached is 2.52e-13 (weighted error 0.0114), at or below the tolerance 1e-10.
# optimality gap 2.52e-13 (certified; 12 alternations of 12 needed; round-off floor 1.2e-13)
# quantized to 12 bits, 11 fraction bits:
#   band 1 ripple 0.2046 dB (float 0.1978 dB)
#   band 2 atten 38.58 dB (float 38.87 dB)
# PASS
taps = [
    -3.3306690738754695e-17,
    0.013643480477989679,
    4.4408920985006264e-17,
    -0.02393670253835949,
    -1.2212453270876723e-16,
    0.046584577613465628,
    8.8817841970012528e-17,
    -0.095115913650077294,
    -6.661338147750939e-17,
    0.31451717219969366,
    0.50000000000000011,
    0.31451717219969366,
    -6.661338147750939e-17,
    -0.095115913650077294,
    8.8817841970012528e-17,
    0.046584577613465628,
    -1.2212453270876723e-16,
    -0.02393670253835949,
    4.4408920985006264e-17,
    0.013643480477989679,
    -3.3306690738754695e-17,
]
