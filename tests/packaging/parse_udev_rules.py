#!/usr/bin/python3
"""parse_udev_rules.py: checks udev rules files as udev reads them: every rule a comma-separated list of
KEY[{attribute}] OPERATOR "value", keys udev knows, match operators on match keys and assignments on
assignment keys. Prints the rules; exits 1 on the first line udev would reject or ignore."""
import re
import sys

MATCH_KEYS = {"ACTION", "DEVPATH", "KERNEL", "KERNELS", "NAME", "SYMLINK", "SUBSYSTEM", "SUBSYSTEMS", "DRIVER",
              "DRIVERS", "ATTR", "ATTRS", "SYSCTL", "ENV", "CONST", "TAG", "TAGS", "TEST", "PROGRAM", "RESULT"}
ASSIGN_KEYS = {"NAME", "SYMLINK", "OWNER", "GROUP", "MODE", "SECLABEL", "ATTR", "SYSCTL", "ENV", "TAG", "RUN",
               "LABEL", "GOTO", "IMPORT", "OPTIONS"}
KEYS_WITH_ATTRIBUTE = {"ATTR", "ATTRS", "SYSCTL", "ENV", "CONST", "TEST", "SECLABEL", "RUN", "IMPORT"}
PAIR = re.compile(r'\s*([A-Z]+)(\{[^}]+\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*(,|$)')


def checkRule(text):
    position, matches, assignments = 0, 0, 0
    while position < len(text):
        pair = PAIR.match(text, position)
        if not pair:
            return f"cannot read from: {text[position:]!r}"
        key, attribute, operator, value = pair.group(1), pair.group(2), pair.group(3), pair.group(4)
        if key not in MATCH_KEYS | ASSIGN_KEYS:
            return f"unknown key {key}"
        if (attribute is None) == (key in KEYS_WITH_ATTRIBUTE) and key not in ("RUN", "IMPORT", "TEST"):
            return f"{key} {'needs' if attribute is None else 'takes no'} {{attribute}}"
        if operator in ("==", "!="):
            if key not in MATCH_KEYS:
                return f"{key} cannot be matched"
            matches += 1
        else:
            if key not in ASSIGN_KEYS:
                return f"{key} cannot be assigned"
            assignments += 1
        if key == "MODE" and not re.fullmatch(r"0?[0-7]{3,4}", value):
            return f"MODE {value!r} is not octal"
        if pair.group(5) == "" and pair.end() < len(text):
            return f"no comma after {key}"
        position = pair.end()
        if pair.group(5) == "," and position == len(text):
            return "a rule ends with a comma"
    if matches == 0 or assignments == 0:
        return "a rule needs a match and an assignment"
    return None


def main(paths):
    for path in paths:
        with open(path, encoding="utf-8") as rules:
            for number, line in enumerate(rules, 1):
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                if line.endswith("\\"):
                    print(f"{path}:{number}: continued lines are not used here", file=sys.stderr)
                    return 1
                problem = checkRule(line)
                if problem:
                    print(f"{path}:{number}: {problem}", file=sys.stderr)
                    return 1
                print(f"{path}:{number}: {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
