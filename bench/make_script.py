#!/usr/bin/env python3
"""Writes a generated script of about the size asked for, in the language
subset the book compiler reads (functions, var, if/else, while, for,
do-while, calls, members, indexes, new, strings, numbers; no comments,
literals of objects or arrays, switch or ?:), which a JavaScript engine
accepts as it is; or, with --python, the same program in Python, for a
reference without JavaScript.

    python3 bench/make_script.py OUT.js [--bytes N] [--python OUT.py] [--seed S]
"""

import argparse
import random

NAMES = ["alpha", "beta", "gamma", "delta", "count", "total", "index", "item", "node", "value"]
FIELDS = ["length", "next", "title", "page", "first", "last", "score"]
OPERATORS = ["+", "-", "*", "/", "%", "<", ">", "<=", ">=", "==", "!=", "&", "|", "^", "<<", ">>"]


class Gen:
    def __init__(self, rng):
        self.rng = rng
        self.functions = 0

    def expr(self, depth=0):
        r = self.rng.random()
        if depth > 2 or r < 0.3:
            return self.atom()
        if r < 0.6:
            op = self.rng.choice(OPERATORS)
            a, b = self.expr(depth + 1), self.expr(depth + 1)
            return ("%s %s %s" % (a[0], op, b[0]), "%s %s %s" % (a[1], op, b[1]))
        if r < 0.72:
            a, b = self.expr(depth + 1), self.expr(depth + 1)
            return ("(%s && %s)" % (a[0], b[0]), "(%s and %s)" % (a[1], b[1]))
        if r < 0.82:
            args = [self.expr(depth + 1) for _ in range(self.rng.randint(0, 3))]
            name = "f%d" % self.rng.randint(0, max(self.functions - 1, 0))
            return ("%s(%s)" % (name, ", ".join(a[0] for a in args)),
                    "%s(%s)" % (name, ", ".join(a[1] for a in args)))
        if r < 0.9:
            base = self.rng.choice(NAMES)
            field = self.rng.choice(FIELDS)
            return ("%s.%s" % (base, field), "%s.%s" % (base, field))
        index = self.expr(depth + 1)
        base = self.rng.choice(NAMES)
        return ("%s[%s]" % (base, index[0]), "%s[%s]" % (base, index[1]))

    def atom(self):
        r = self.rng.random()
        if r < 0.45:
            name = self.rng.choice(NAMES)
            return (name, name)
        if r < 0.6:
            n = str(self.rng.randint(0, 100000))
            return (n, n)
        if r < 0.68:
            n = "%d.%d" % (self.rng.randint(0, 999), self.rng.randint(0, 999))
            return (n, n)
        if r < 0.72:
            n = "0x%X" % self.rng.randint(0, 0xFFFFF)
            return (n, n)
        if r < 0.78:
            return ("this.%s" % self.rng.choice(FIELDS), "self.%s" % self.rng.choice(FIELDS))
        words = " ".join(self.rng.choice(NAMES) for _ in range(self.rng.randint(1, 6)))
        if self.rng.random() < 0.2:
            words += "\\'s \\\\ \\n"
        return ("'%s'" % words, "'%s'" % words)

    def statements(self, indent, depth, count, in_function, in_loop):
        out_js, out_py = [], []
        for _ in range(count):
            js, py = self.statement(indent, depth, in_function, in_loop)
            out_js += js
            out_py += py
        return out_js, out_py

    def block(self, indent, depth, in_function, in_loop):
        js, py = self.statements(indent + 1, depth + 1, self.rng.randint(1, 4), in_function, in_loop)
        return js, py

    def statement(self, indent, depth, in_function, in_loop):
        pad_js, pad_py = "  " * indent, "    " * indent
        r = self.rng.random()
        name = self.rng.choice(NAMES)
        if depth > 3 or r < 0.35:
            e = self.expr()
            op = self.rng.choice(["=", "+=", "-=", "="])
            return (["%s%s %s %s;" % (pad_js, name, op, e[0])], ["%s%s %s %s" % (pad_py, name, op, e[1])])
        if r < 0.45:
            e = self.expr()
            return (["%svar %s = %s;" % (pad_js, name, e[0])], ["%s%s = %s" % (pad_py, name, e[1])])
        if r < 0.55:
            e = self.expr()
            return (["%sf%d(%s);" % (pad_js, self.rng.randint(0, 9), e[0])],
                    ["%sf%d(%s)" % (pad_py, self.rng.randint(0, 9), e[1])])
        if r < 0.7:
            c = self.expr()
            a = self.block(indent, depth, in_function, in_loop)
            b = self.block(indent, depth, in_function, in_loop)
            js = ["%sif (%s) {" % (pad_js, c[0])] + a[0] + ["%s} else {" % pad_js] + b[0] + ["%s}" % pad_js]
            py = ["%sif %s:" % (pad_py, c[1])] + a[1] + ["%selse:" % pad_py] + b[1]
            return js, py
        if r < 0.78:
            c = self.expr()
            a = self.block(indent, depth, in_function, True)
            js = ["%swhile (%s) {" % (pad_js, c[0])] + a[0] + ["%s  break;" % pad_js, "%s}" % pad_js]
            py = ["%swhile %s:" % (pad_py, c[1])] + a[1] + ["%s    break" % pad_py]
            return js, py
        if r < 0.86:
            n = self.rng.randint(1, 100)
            a = self.block(indent, depth, in_function, True)
            js = ["%sfor (var i = 0; i < %d; i++) {" % (pad_js, n)] + a[0] + ["%s}" % pad_js]
            py = ["%sfor i in range(0, %d):" % (pad_py, n)] + a[1]
            return js, py
        if r < 0.9:
            c = self.expr()
            a = self.block(indent, depth, in_function, True)
            js = ["%sdo {" % pad_js] + a[0] + ["%s} while (%s);" % (pad_js, c[0])]
            py = ["%swhile True:" % pad_py] + a[1] + ["%s    if not (%s):" % (pad_py, c[1]),
                                                       "%s        break" % pad_py]
            return js, py
        if r < 0.94:
            e = self.expr()
            return (["%s%s = new Date(%s);" % (pad_js, name, e[0])],
                    ["%s%s = Date(%s)" % (pad_py, name, e[1])])
        if in_function:
            e = self.expr()
            return (["%sreturn %s;" % (pad_js, e[0])], ["%sreturn %s" % (pad_py, e[1])])
        if in_loop:
            return (["%scontinue;" % pad_js], ["%scontinue" % pad_py])
        return (["%s%s++;" % (pad_js, name)], ["%s%s += 1" % (pad_py, name)])

    def function(self):
        params = self.rng.sample(NAMES, self.rng.randint(0, 3))
        name = "f%d" % self.functions
        self.functions += 1
        body = self.statements(1, 1, self.rng.randint(2, 8), True, False)
        e = self.expr()
        js = ["function %s(%s) {" % (name, ", ".join(params))] + body[0] + ["  return %s;" % e[0], "}"]
        py = ["def %s(%s):" % (name, ", ".join(params))] + body[1] + ["    return %s" % e[1]]
        return js, py


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--bytes", type=int, default=1 << 20)
    parser.add_argument("--python")
    parser.add_argument("--seed", type=int, default=20)
    args = parser.parse_args()
    gen = Gen(random.Random(args.seed))
    js_lines, py_lines = [], []
    size = 0
    while size < args.bytes:
        if gen.rng.random() < 0.3:
            js, py = gen.function()
        else:
            js, py = gen.statement(0, 0, False, False)
        js_lines += js
        py_lines += py
        size += sum(len(line) + 1 for line in js)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(js_lines) + "\n")
    if args.python:
        with open(args.python, "w", encoding="utf-8") as f:
            f.write("\n".join(py_lines) + "\n")


if __name__ == "__main__":
    main()
