#!/usr/bin/env python3
"""Fails when a file of lib/, platform/, resources/, app/ or tools/ includes a
header of a module that the target it belongs to does not link.

Each lib/ target has an include root of its own (links to its headers in the
build tree), so the compiler refuses a header of a module that a target
neither links nor inherits through a public link; this check also follows
the modules vxceph loads at run time and headers reached through a folder on
the include path, such as the source root. The targets, their sources,
include paths and the targets each depends on come from CMake's File API,
read from a configure-only tree (build-includes/, or the folder given); a target may use what it depends on,
directly or not, and on through a module it loads. A header belongs to the
targets that compile the .cpp of the same name beside it; one without a .cpp
to every target compiling sources of its folder; a header of no target is
reported and not checked. Includes are resolved as the compiler does: the
including file's folder first, then the target's include paths; what
resolves outside the source tree (system and generated headers) is not
checked.

  scripts/check-includes.py [BUILD_DIR]
"""
import collections
import json
import os
import re
import subprocess
import sys

CHECKED = ("lib/", "platform/", "resources/", "app/", "tools/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def configure(root, build):
    query = os.path.join(build, ".cmake", "api", "v1", "query")
    os.makedirs(query, exist_ok=True)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    log = os.path.join(build, "check-includes-configure.log")
    with open(log, "w") as out:
        done = subprocess.run(
            ["cmake", "-S", root, "-B", build, "-G", "Ninja", "-DVX_BUILD_TESTS=OFF",
             "-DVX_BUILD_BENCH=OFF"], stdout=out, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.stderr.write(open(log).read())
        sys.exit("check-includes.py: configuring %s failed" % build)


def read_targets(root, build):
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = sorted(f for f in os.listdir(reply) if f.startswith("index-"))[-1]
    index = json.load(open(os.path.join(reply, index)))
    model = index["reply"]["codemodel-v2"]["jsonFile"]
    model = json.load(open(os.path.join(reply, model)))
    configuration = model["configurations"][0]
    names = {t["id"]: t["name"] for t in configuration["targets"]}
    targets = {}
    for t in configuration["targets"]:
        data = json.load(open(os.path.join(reply, t["jsonFile"])))
        sources = [s["path"] for s in data.get("sources", [])
                   if not s.get("isGenerated") and s["path"].endswith(".cpp")]
        sources = [os.path.relpath(os.path.join(root, s), root) if os.path.isabs(s) else s
                   for s in sources]
        includes = []
        for group in data.get("compileGroups", []):
            for inc in group.get("includes", []):
                if inc["path"] not in includes:
                    includes.append(inc["path"])
        targets[t["name"]] = {
            "sources": sources,
            "includes": includes,
            "links": {names[d["id"]] for d in data.get("dependencies", [])},
        }
    return targets


def owners(targets):
    """The targets that compile each checked source, and each folder's."""
    owner = collections.defaultdict(set)
    by_folder = collections.defaultdict(set)
    for name, t in targets.items():
        for s in t["sources"]:
            if s.startswith(CHECKED):
                owner[s].add(name)
                by_folder[os.path.dirname(s)].add(name)
    return owner, by_folder


def link_closure(targets):
    """What each target may use: what it depends on, and on through the
    modules it loads (a MODULE library is a dependency, not a link)."""
    for name in targets:
        seen, todo = set(), [name]
        while todo:
            for dep in targets[todo.pop()]["links"]:
                if dep in targets and dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        targets[name]["allowed"] = seen | {name}


def header_owners(path, owner, by_folder):
    stem = os.path.splitext(path)[0]
    if stem + ".cpp" in owner:
        return set(owner[stem + ".cpp"])
    return set(by_folder.get(os.path.dirname(path), ()))


def resolve(root, including, name, include_paths):
    for folder in [os.path.dirname(os.path.join(root, including))] + include_paths:
        candidate = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(candidate):
            # A module's include root holds links to its sources.
            candidate = os.path.realpath(candidate)
            relative = os.path.relpath(candidate, root)
            return None if relative.startswith("..") else relative
    return None


def check_file(root, path, mine, targets, owner, by_folder):
    """The includes of `path` that none of the targets in `mine` may make."""
    allowed = set()
    include_paths = []
    for target in sorted(mine):
        allowed |= targets[target]["allowed"]
        include_paths += [p for p in targets[target]["includes"] if p not in include_paths]
    faults = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = resolve(root, path, m.group(1), include_paths)
            if header is None or not header.startswith(CHECKED):
                continue
            modules = header_owners(header, owner, by_folder)
            if modules and not modules & allowed:
                faults.append("%s:%d: includes %s of %s, which %s does not link"
                              % (path, number, header, " or ".join(sorted(modules)),
                                 " or ".join(sorted(mine))))
    return faults


def main():
    root = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build-includes"))
    configure(root, build)
    targets = read_targets(root, build)
    link_closure(targets)
    owner, by_folder = owners(targets)

    # The sources the build compiles and every header of the checked folders.
    files = set(owner)
    for top in CHECKED:
        for folder, _, names in os.walk(os.path.join(root, top)):
            files.update(os.path.relpath(os.path.join(folder, n), root)
                         for n in names if n.endswith(".h"))

    faults = []
    unowned = []
    for path in sorted(files):
        if path in owner:
            # A source compiled into several targets must suit each of them.
            for target in sorted(owner[path]):
                faults.extend(check_file(root, path, {target}, targets, owner, by_folder))
            continue
        # A header may be of any target that compiles its .cpp, or without
        # one, of any target of its folder.
        mine = header_owners(path, owner, by_folder)
        if not mine:
            unowned.append(path)
            continue
        faults.extend(check_file(root, path, mine, targets, owner, by_folder))
    for path in unowned:
        print("check-includes.py: %s belongs to no target; not checked" % path)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        sys.exit("check-includes.py: %d include(s) of modules not linked" % len(faults))
    print("check-includes.py: %d file(s) include only modules their targets link" % len(files))


if __name__ == "__main__":
    main()
