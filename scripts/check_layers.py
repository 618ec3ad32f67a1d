#!/usr/bin/env python3
"""Checks that every #include of the engine's layers stays inside what the layer may see.

The layer table is setup/layers.txt: each layer may include its own folders and those of
the layers below it. A layer folder's "detail" subfolder holds headers private to that
layer: only the layer's own files (and tests) include them. An include that reaches a
layer above (upward), another layer's private headers, or a folder that is no layer's is
reported with its file and line, and the check exits 1.

The test support of each layer, tests/support/<layer>/ (included as "support/<layer>/..."),
is held to the same table: it may include the folders of its layer and those below (their
private headers too, as tests may) and the support of its layer and those below.

Usage: check_layers.py [--root CHECKOUT]
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_table(root):
    layers = []
    with open(os.path.join(root, "setup", "layers.txt"), encoding="utf-8") as table:
        for line in table:
            if not re.match(r"^[a-z]", line):
                continue
            fields = line.split()
            layers.append((fields[0], fields[1:-1]))
    return layers


def include_name(folder):
    return folder[len("setup/"):] if folder.startswith("setup/") else folder


def check_support(root, layers, by_name):
    """The faults of tests/support/<layer>/: includes above the layer, of another layer's
    support above it, or of anything that is no layer's."""
    faults = []
    index_of = {layer: index for index, (layer, _) in enumerate(layers)}
    support = os.path.join(root, "tests", "support")
    if not os.path.isdir(support):
        return faults
    for entry in sorted(os.listdir(support)):
        directory = os.path.join(support, entry)
        if not os.path.isdir(directory):
            if entry.endswith((".h", ".cpp")):
                faults.append("tests/support/%s: test support belongs in the folder of its layer"
                              " (tests/support/<layer>/)" % entry)
            continue
        if entry not in index_of:
            faults.append("tests/support/%s/: no layer of setup/layers.txt is named so" % entry)
            continue
        index = index_of[entry]
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    included = match.group(1)
                    where = "%s:%d" % (os.path.relpath(path, root), number)
                    if os.path.exists(os.path.join(directory, included)):
                        continue
                    if included.startswith("support/"):
                        owner = included.split("/")[1] if included.count("/") >= 2 else None
                        if owner not in index_of:
                            faults.append('%s: support of layer %s includes "%s", which belongs to no layer'
                                          % (where, entry, included))
                        elif index_of[owner] > index:
                            faults.append('%s: support of layer %s includes "%s" of the higher layer %s'
                                          % (where, entry, included, owner))
                        continue
                    target = None
                    for prefix, target_index, target_layer, private in by_name:
                        if included.startswith(prefix):
                            target = (target_index, target_layer)
                            break
                    if target is None:
                        faults.append('%s: support of layer %s includes "%s", which belongs to no layer'
                                      % (where, entry, included))
                    elif target[0] > index:
                        faults.append('%s: support of layer %s includes "%s" of the higher layer %s'
                                      % (where, entry, included, target[1]))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    root = os.path.realpath(parser.parse_args().root)
    layers = read_table(root)

    PRIVATE = "detail"
    rank = {}        # real folder -> (index, layer, private)
    by_name = []     # (include prefix, index, layer, private), longest prefix first
    for index, (layer, folders) in enumerate(layers):
        for folder in folders:
            real = os.path.realpath(os.path.join(root, folder))
            rank[real] = (index, layer, False)
            rank[os.path.join(real, PRIVATE)] = (index, layer, True)
            by_name.append((include_name(folder) + "/", index, layer, False))
            by_name.append((include_name(folder) + "/" + PRIVATE + "/", index, layer, True))
    by_name.sort(key=lambda entry: -len(entry[0]))

    def layer_of_path(path):
        return rank.get(os.path.dirname(os.path.realpath(path)))

    faults = []
    for index, (layer, folders) in enumerate(layers):
        for folder in folders:
            for directory in (os.path.join(root, folder), os.path.join(root, folder, PRIVATE)):
                if not os.path.isdir(directory):
                    continue
                for name in sorted(os.listdir(directory)):
                    if not name.endswith((".h", ".cpp")):
                        continue
                    path = os.path.join(directory, name)
                    with open(path, encoding="utf-8", errors="replace") as source:
                        for number, line in enumerate(source, 1):
                            match = INCLUDE.match(line)
                            if not match:
                                continue
                            included = match.group(1)
                            target = None
                            sibling = os.path.join(directory, included)
                            if os.path.exists(sibling):
                                target = layer_of_path(sibling)
                            else:
                                for prefix, target_index, target_layer, private in by_name:
                                    if included.startswith(prefix):
                                        target = (target_index, target_layer, private)
                                        break
                            where = "%s:%d" % (os.path.relpath(path, root), number)
                            if target is None:
                                faults.append('%s: layer %s includes "%s", which belongs to no layer'
                                              % (where, layer, included))
                            elif target[0] > index:
                                faults.append('%s: layer %s includes "%s" of the higher layer %s'
                                              % (where, layer, included, target[1]))
                            elif target[2] and target[1] != layer:
                                faults.append('%s: layer %s includes "%s", private to layer %s'
                                              % (where, layer, included, target[1]))
    faults.extend(check_support(root, layers, by_name))
    for fault in faults:
        print(fault)
    if faults:
        print("%d include(s) cross the layer table (setup/layers.txt)." % len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
