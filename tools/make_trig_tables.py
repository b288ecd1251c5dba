#!/usr/bin/env python3
"""Prints the rows of the sine and cosine tables in scene/trig_tables.cpp.

Entry i is the integer nearest to 256*sin(i degrees) or 256*cos(i degrees).
Run it to check or regenerate the committed table; the build does not need it.
"""
import math

for name, fn in (("sin_table", math.sin), ("cos_table", math.cos)):
    values = [round(256 * fn(math.radians(i))) for i in range(360)]
    print(name)
    for k in range(0, 360, 12):
        print("    " + ", ".join(str(v) for v in values[k:k + 12]) + ",")
