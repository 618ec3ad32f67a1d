#!/usr/bin/env python3
"""docs/authoring.md walks an author through making Hello, and samples/hello is what that
walk makes: each XML listing of the guide must be, comments and blank lines aside, the
file of samples/hello it shows. Exits 1 naming the first listing that differs."""
import difflib
import re
import sys

# The guide's XML listings, in order, and the files of samples/hello they show.
LISTED_FILES = [
    "dunit/hello.app-1.0-core-nu/seed.xml",
    "dunit/hello.app-1.0-core-nu/actions/strings/en.uitext.xml",
    "dunit/hello.app-1.0-core-nu/assemblylist.xml",
    "dunit/hello.product-1.0-core-nu/product.seed.xml",
    "dunit/hello.product-1.0-core-nu/actions/strings/en.uitext.xml",
    "texts/product.lang_en.uitext.xml",
    "texts/InstallFolder.lang_en.uitext.xml",
]


def lines(text):
    text = re.sub(r"<\?xml.*?\?>", "", text)
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    return [line.rstrip() for line in text.splitlines() if line.strip()]


def main(checkout):
    with open(f"{checkout}/docs/authoring.md", encoding="utf-8") as guide:
        listings = re.findall(r"```xml\n(.*?)```", guide.read(), re.S)
    if len(listings) != len(LISTED_FILES):
        print(f"docs/authoring.md has {len(listings)} XML listings; this check knows {len(LISTED_FILES)}")
        return 1
    for listing, name in zip(listings, LISTED_FILES):
        with open(f"{checkout}/samples/hello/{name}", encoding="utf-8") as shown:
            expected = lines(shown.read())
        if lines(listing) != expected:
            print(f"docs/authoring.md shows samples/hello/{name} otherwise:")
            print("\n".join(difflib.unified_diff(lines(listing), expected, "guide", name, lineterm="")))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
