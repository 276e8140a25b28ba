#!/usr/bin/env python3
"""Writes tests/fixtures/decimal_vectors.txt: reference results of Python's decimal module.

Run from anywhere: python3 tests/decimal/gen_decimal_vectors.py
The seed is fixed, so the output only changes when this script changes.

One vector per line, tokens separated by one blank, "#" starts a comment line:
  parse TEXT STR          Decimal(TEXT) prints as STR ("!invalid" when the text is refused)
  add|sub|mul|div A B R   A op B in the default context; R may be "!overflow" or "!divzero"
  neg|abs A R             -A, abs(A) in the default context
  cmp A B R               -1, 0 or 1
  round A P R             A quantized to 10^-P, half even, without the 28-digit limit
  fixed A P R             format(A, ".Pf")
  fromdouble D R          Decimal(repr(D)), D written as repr(D)
  exactdouble D R         Decimal(D), the exact binary value
  todouble A D            float(A), written as repr
Operands are written as str(Decimal), which keeps their exponent.
"""

import decimal
import os
import random
import struct
import sys
from decimal import Decimal

SEED = 20240611
CTX = decimal.Context(prec=28, rounding=decimal.ROUND_HALF_EVEN, Emax=999999, Emin=-999999,
                      capitals=1, clamp=0,
                      traps=[decimal.InvalidOperation, decimal.DivisionByZero, decimal.Overflow])
# Rounding to places is exact however wide the result: a context that never rounds.
WIDE = decimal.Context(prec=5000, rounding=decimal.ROUND_HALF_EVEN, Emax=decimal.MAX_EMAX,
                       Emin=decimal.MIN_EMIN, traps=[decimal.InvalidOperation])

rng = random.Random(SEED)
lines = []


def emit(*tokens):
    text = " ".join(str(t) for t in tokens)
    assert "  " not in text and "\n" not in text, text
    lines.append(text)


def comment(text):
    lines.append("# " + text)


def random_digits(count):
    first = str(rng.randint(1, 9))
    return first + "".join(str(rng.randint(0, 9)) for _ in range(count - 1))


def random_decimal():
    kind = rng.random()
    sign = "-" if rng.random() < 0.4 else ""
    if kind < 0.12:
        return Decimal(rng.randint(-1000, 1000))
    if kind < 0.25:  # money
        return Decimal(f"{sign}{rng.randint(0, 10**rng.randint(1, 9))}.{rng.randint(0, 99):02d}")
    if kind < 0.35:  # through a double
        value = rng.uniform(-1, 1) * 10 ** rng.randint(-8, 12)
        return Decimal(repr(value))
    if kind < 0.42:  # trailing zeros kept
        return Decimal(f"{sign}{random_digits(rng.randint(1, 6))}{'0' * rng.randint(1, 8)}E{rng.randint(-12, 4)}")
    if kind < 0.47:  # zeros with exponents
        return Decimal(f"{sign}0E{rng.randint(-30, 30)}")
    if kind < 0.55:  # far exponents
        return Decimal(f"{sign}{random_digits(rng.randint(1, 30))}E{rng.randint(-1200, 1200)}")
    if kind < 0.58:  # near the exponent limits
        return Decimal(f"{sign}{random_digits(rng.randint(1, 28))}E{rng.choice([1, -1]) * rng.randint(999900, 999990)}")
    # any width up to beyond the precision: wider inputs are rounded by the operation
    return Decimal(f"{sign}{random_digits(rng.randint(1, 34))}E{rng.randint(-40, 20)}")


def apply(op, a, b=None):
    try:
        if op == "add":
            return str(CTX.add(a, b))
        if op == "sub":
            return str(CTX.subtract(a, b))
        if op == "mul":
            return str(CTX.multiply(a, b))
        if op == "div":
            return str(CTX.divide(a, b))
        if op == "neg":
            return str(CTX.minus(a))
        if op == "abs":
            return str(CTX.abs(a))
    except decimal.Overflow:
        return "!overflow"
    except (decimal.DivisionByZero, decimal.InvalidOperation):
        if op == "div" and b == 0:
            return "!divzero"
        raise
    raise ValueError(op)


def binary(op, a, b):
    a, b = Decimal(a), Decimal(b)
    emit(op, a, b, apply(op, a, b))


def unary(op, a):
    a = Decimal(a)
    emit(op, a, apply(op, a))


def compare(a, b):
    a, b = Decimal(a), Decimal(b)
    emit("cmp", a, b, int(a.compare(b)))


def round_places(a, places):
    a = Decimal(a)
    emit("round", a, places, str(a.quantize(Decimal((0, (1,), -places)), context=WIDE)))


def fixed(a, places):
    a = Decimal(a)
    with decimal.localcontext(CTX):
        emit("fixed", a, places, format(a, f".{places}f"))


def from_double(value):
    emit("fromdouble", repr(value), str(Decimal(repr(value))))


def exact_double(value):
    emit("exactdouble", repr(value), str(Decimal(value)))


def to_double(a):
    a = Decimal(a)
    emit("todouble", a, repr(float(a)))


def random_double_bits():
    while True:
        value = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        if value == value and abs(value) != float("inf"):
            return value


# ---------------------------------------------------------------- parsing
comment("parsing: forms accepted by Decimal(str), printed by str(Decimal)")
for text in ["0", "-0", "+0", "0.000", "-0.00", "0E+3", "0e-8", "1", "+1", "-1", "1.0", "1.00",
             "01.50", ".5", "5.", "-.25", "1e5", "1E+5", "1E-5", "1.5e-07", "123.456e2",
             "123.456E-10", "0.000001", "0.0000001", "1000000", "1E+6", "100E-2", "12345678901234567890123456789012345",
             "0.1000000000000000055511151231257827021181583404541015625",
             "000123", "-000.00100", "1E+999999", "1E-999999", "9.99E+999999", "1E+1000005",
             "1e0", "1E-0", "7E+00000000000000000003", "  42  ", "\t-3.5"]:
    if text.strip() != text:
        continue  # blanks are covered by the readable tests
    emit("parse", text, str(Decimal(text)))
for text in ["-", "+", ".", "e5", "1e", "1e+", "1.2.3", "1,5", "--1", "1-", "abc", "0x10", "1e5.5",
             "+-1", "1e--5", ".e1", "1.e", "0b1"]:
    try:
        Decimal(text)
    except decimal.InvalidOperation:
        emit("parse", text, "!invalid")
    else:
        raise AssertionError(f"{text!r} unexpectedly parses")
for _ in range(80):
    a = random_decimal()
    emit("parse", str(a), str(a))

# ---------------------------------------------------------------- addition
comment("addition and subtraction: carries and ties at the 28th digit")
big = "1234567890123456789012345678"
odd = "1234567890123456789012345677"
hard_add = [
    ("9999999999999999999999999999", "1"), ("9999999999999999999999999999", "0.5"),
    ("9999999999999999999999999999", "0.4999999999999999999999999999"),
    (big, "0.5"), (odd, "0.5"), (big, "0.50000000000000000000001"), (big, "0.49999999999999999999999"),
    (odd, "-0.5"), (big, "-0.5"), (big, "-0.50000000000000000000001"),
    (big, "1E-100"), (big, "-1E-100"), (big, "5E-1"), (odd, "5.0E-1"),
    ("1E+28", "-0.5"), ("1E+28", "-1"), ("1E+28", "-1.5"), ("1000000000000000000000000000", "-0.00000000000000000000000001"),
    ("0.1", "0.2"), ("221.4", "0.6"), ("1.10", "2.205"), ("1", "-1"), ("1.00", "-1"), ("-1.0", "1.00"),
    ("0", "0"), ("0", "-0"), ("-0", "-0"), ("-0", "0"), ("0E-8", "0"), ("0E+5", "-0E+3"),
    ("0.00", "5"), ("0E-30", "1"), ("0E-40", "123456789"), ("0E+10", "7"), ("5", "0E-2"),
    ("1E+500", "1E-500"), ("-1E+500", "1E-500"), ("1E-500", "-1E+500"), ("1E+28", "1E-28"),
    ("1E+27", "0.5"), ("1E+27", "0.05"), ("5E+27", "5"), ("9.999999999999999999999999999E+999999", "5E+999971"),
    ("9.999999999999999999999999999E+999999", "4E+999971"),
    ("1E-999999", "-1E-1000020"), ("1E-1000000", "1E-1000000"),
    ("123456789012345678901234567890", "0"), ("-123456789012345678901234567850", "0"),
]
for a, b in hard_add:
    binary("add", a, b)
    binary("sub", a, b)
    binary("sub", b, a)
comment("addition and subtraction: random operands")
for _ in range(450):
    binary("add", random_decimal(), random_decimal())
    binary("sub", random_decimal(), random_decimal())
for _ in range(60):  # same magnitude, cancellation
    a = random_decimal()
    try:
        b = CTX.add(a, Decimal(f"{rng.choice(['', '-'])}{rng.randint(1, 99)}E{a.adjusted() - rng.randint(20, 40)}"))
    except decimal.Overflow:
        continue
    binary("sub", a, b)

# ---------------------------------------------------------------- multiplication
comment("multiplication: ties, carries, ideal exponents")
hard_mul = [
    ("1.0", "3"), ("0.5714285714285714285714285714", "100"), ("1.10", "1.10"), ("221.4", "10"),
    ("9999999999999999999999999999", "9999999999999999999999999999"), (big, "5"), (odd, "5"),
    ("5000000000000000000000000001", "3"), ("1234567890123456789012345675", "0.1"),
    ("1234567890123456789012345685", "0.1"), ("3333333333333333333333333333", "3"),
    ("0", "-5"), ("-0", "-5"), ("0.00", "1.5"), ("0E-3", "0E+5"), ("1E+3", "1E+3"), ("1", "1E-30"),
    ("12345678901234567890123456789", "1"), ("-99.5", "0.1"), ("1.05", "1.05"),
    ("9E+999999", "10"), ("9E+999999", "-10"), ("1E+999999", "1"), ("9.9E+500000", "9.9E+499999"),
    ("1E-999999", "1E-999999"), ("1E-999999", "0.1"), ("1E-999999", "1E-20"), ("123456789E-1000000", "1E-20"),
    ("1E+999998", "0E+10"), ("0E-999999", "0E-999999"),
]
for a, b in hard_mul:
    binary("mul", a, b)
comment("multiplication: random operands")
for _ in range(500):
    binary("mul", random_decimal(), random_decimal())

# ---------------------------------------------------------------- division
comment("division: exact to 28 digits, ideal exponents, ties")
hard_div = [
    ("600", "1050"), ("10", "2"), ("1", "3"), ("2", "3"), ("-2", "3"), ("1", "-7"), ("100", "10"),
    ("1.00", "4"), ("1", "4"), ("1E+3", "1E+1"), ("12.00", "3"), ("1", "8"), ("1.0", "8"),
    ("1", "1E-10"), ("1E+10", "1E+10"), ("5", "5.00"), ("7", "0.5"), ("1", "32"), ("1", "1024"),
    ("0", "5"), ("0.00", "5"), ("0", "0.001"), ("-0", "3"), ("0", "-3"), ("5", "0"), ("-5", "0"),
    ("0", "0"), ("5", "-0"), ("1.5", "0E+3"),
    ("9999999999999999999999999999", "0.9999999999999999999999999999"), ("1", "0.9999999999999999999999999999"),
    ("2", "1.0000000000000000000000000001"),
    ("12345678901234567890123456785", "10"), ("12345678901234567890123456795", "10"),
    ("1234567890123456789012345678901234", "1"), ("123456789012345678901234567850", "1"),
    ("1", "9999999999999999999999999999999"), ("35.5", "100"), ("45.25", "100"),
    ("1E+999999", "0.1"), ("1E+999999", "-0.01"), ("1E-999999", "1E+10"), ("1E-999999", "3E+30"),
    ("1E-999999", "1E+100"), ("1", "3E+999999"),
]
for a, b in hard_div:
    binary("div", a, b)
comment("division: random operands")
for _ in range(500):
    a, b = random_decimal(), random_decimal()
    if b == 0:
        b = Decimal(rng.randint(1, 99))
    binary("div", a, b)
for _ in range(80):  # exact quotients: the result moves to the ideal exponent
    q = Decimal(f"{rng.choice(['', '-'])}{random_digits(rng.randint(1, 12))}E{rng.randint(-6, 6)}")
    b = Decimal(f"{random_digits(rng.randint(1, 10))}E{rng.randint(-6, 6)}")
    binary("div", CTX.multiply(q, b), b)

# ---------------------------------------------------------------- negation and magnitude
comment("negation and magnitude: zeros lose their sign, wide values are rounded")
for a in ["0", "-0", "0E-5", "-0E+3", "1", "-1", "1.50", "-1.50", "12345678901234567890123456785",
          "-12345678901234567890123456795", "9999999999999999999999999999.5", "1E+999999", "-1E-1000020"]:
    unary("neg", a)
    unary("abs", a)
for _ in range(120):
    unary("neg", random_decimal())
    unary("abs", random_decimal())

# ---------------------------------------------------------------- comparison
comment("comparison: numeric, zeros equal whatever their sign and exponent")
hard_cmp = [
    ("1.0", "1.00"), ("1", "1.000000000000000000000000000000001"), ("0", "-0"), ("0E+5", "0E-5"),
    ("-0", "0E-3"), ("1E+2", "100"), ("100.000", "1E+2"), ("-1E+2", "-100.0"), ("0.1", "0.10000000000000000000000000001"),
    ("-0.1", "-0.10000000000000000000000000001"), ("1E+500", "9E+499"), ("-1E+500", "-9E+499"), ("1E-500", "0"),
    ("-1E-500", "0"), ("0", "1E-500"), ("0", "-1E-500"), ("-1", "1"), ("1", "-1"), ("123", "122.99999"),
    ("1E+999999", "1E-999999"), ("12345678901234567890123456789", "12345678901234567890123456788.9"),
]
for a, b in hard_cmp:
    compare(a, b)
    compare(b, a)
for _ in range(400):
    compare(random_decimal(), random_decimal())
for _ in range(150):  # close pairs
    a = random_decimal()
    try:
        b = CTX.add(a, Decimal(f"{rng.choice(['', '-'])}1E{a.adjusted() - rng.randint(0, 30)}"))
    except decimal.Overflow:
        continue
    compare(a, b)

# ---------------------------------------------------------------- rounding to places
comment("rounding to places and fixed text: half to even, negative zero kept")
hard_places = [
    ("0.125", 2), ("0.135", 2), ("-0.004", 2), ("-0.005", 2), ("-0.015", 2), ("0.005", 2), ("0.015", 2),
    ("0.0050000000001", 2), ("2.5", 0), ("3.5", 0), ("-2.5", 0), ("0.5", 0), ("-0.5", 0), ("1.5", 0),
    ("12345.6", 2), ("0", 2), ("-0", 2), ("0E-10", 2), ("-0E+5", 2), ("1E+3", 2), ("1E-30", 2),
    ("-1E-30", 2), ("999.995", 2), ("999.985", 2), ("-999.995", 2), ("0.99999", 4), ("57.14285714285714285714285714", 2),
    ("57.14285714285714285714285714", 4), ("1234567890123456789012345678.9", 2), ("1E+30", 2),
    ("123", 0), ("123.456", 8), ("1.00005", 4), ("1.00015", 4), ("1.000150", 4), ("0.000049999", 4),
    ("0.00005", 4), ("0.00015", 4), ("2221.40", 1), ("-0.0000001", 4),
]
for a, places in hard_places:
    round_places(a, places)
    fixed(a, places)
for a, places in [("125", -1), ("135", -1), ("-0.4", -1), ("12345", -2), ("1E+3", -2), ("0", -1)]:
    round_places(a, places)
for _ in range(300):
    a = random_decimal()
    if a.adjusted() > 60:
        a = a.scaleb(-a.adjusted() + rng.randint(0, 20))
    places = rng.randint(0, 8)
    round_places(a, places)
    fixed(a, places)
for _ in range(150):  # exact ties
    a = Decimal(f"{rng.choice(['', '-'])}{rng.randint(0, 10**6)}.{rng.randint(0, 999):03d}5")
    places = len(str(a).split(".")[1]) - 1
    round_places(a, places)
    fixed(a, places)

# ---------------------------------------------------------------- doubles
comment("doubles in: the shortest round-trip text, whole numbers keep .0")
for value in [0.1, 0.2, 0.3, 221.4, 1e-7, 1e22, 5e-324, 1.7976931348623157e308, -0.0, 0.0, 1.0, -1.0,
              2.5, 100.0, 1e15, 1e16, 9999999999999998.0, 123456789012345680.0, 0.0001, 0.00001, 1.5e-5,
              2.2250738585072014e-308, 4.9406564584124654e-324, 1e23, 35.0, 1.01, 1.1, 0.57, 12345.678,
              -1234.5, 9007199254740993.0, 0.1 + 0.2, 1 / 3, 2 / 3, 1e-4, 9.999999999999999e-5, 1e100,
              123e-20]:
    from_double(value)
for _ in range(250):
    from_double(random_double_bits())
for _ in range(250):
    from_double(round(rng.uniform(-1, 1) * 10 ** rng.randint(0, 9), rng.randint(0, 6)))
for _ in range(100):
    from_double(rng.uniform(-1, 1) * 10 ** rng.randint(-20, 25))

comment("doubles in, exactly")
for value in [0.1, 221.4, 1.0, -0.0, 5e-324, 1.7976931348623157e308, 0.125, 1e22, 2.675, 1.005]:
    exact_double(value)
for _ in range(60):
    exact_double(rng.uniform(-1, 1) * 10 ** rng.randint(-10, 20))

comment("doubles out: correctly rounded, including 28-digit values and halfway points")
for a in ["0.1", "221.4", "-0", "0E-5", "57.14285714285714285714285714", "0.5714285714285714285714285714",
          "9007199254740993", "9007199254740995", "9007199254740992.5", "1E+400", "-1E+400", "1E-400", "-1E-400",
          "1.7976931348623157E+308", "1.797693134862315807937289714E+308", "1.797693134862315708145274237E+308",
          "4.9406564584124654E-324", "2.4703282292062327E-324", "2.4703282292062328E-324",
          "2.225073858507201136057409796E-308", "1E+22", "1E+23", "123456789012345678901234567.8",
          "3.333333333333333333333333333", "0.3333333333333333333333333333", "1E-999999", "9.99E+999999"]:
    to_double(a)
with decimal.localcontext(WIDE):
    for _ in range(40):  # exact midpoints between neighbouring doubles
        value = abs(rng.uniform(0.5, 2) * 10 ** rng.randint(-30, 30))
        low = Decimal(value)
        high = Decimal(struct.unpack("<d", struct.pack("<Q", struct.unpack("<Q", struct.pack("<d", value))[0] + 1))[0])
        to_double((low + high) / 2)
for _ in range(300):
    to_double(Decimal(f"{rng.choice(['', '-'])}{random_digits(28)}E{rng.randint(-360, 300)}"))
for _ in range(150):
    to_double(random_decimal())

out_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "decimal_vectors.txt")
with open(os.path.normpath(out_path), "w", encoding="ascii", newline="\n") as handle:
    handle.write("# Generated by tests/decimal/gen_decimal_vectors.py from Python "
                 f"{sys.version_info.major}.{sys.version_info.minor}'s decimal module; do not edit.\n")
    handle.write("\n".join(lines) + "\n")
print(f"{len(lines)} lines written to {os.path.normpath(out_path)}")
