#!/usr/bin/env python3
"""docs/authoring.md walks an author through making Hello and gives recipes that Tally is
made from, and makes the sample's language pack: samples/hello, samples/tally and the
pack in samples/media are what the guide makes. Each XML listing of
the guide must be, comments and blank lines aside, the file of samples/ it shows, or for
an excerpt, a run of that file's lines. Exits 1 naming the first listing that differs."""
import difflib
import re
import sys

# The guide's XML listings, in order: the file of samples/ each shows, and whether it shows
# the whole file or an excerpt of it.
WHOLE, EXCERPT = "whole", "excerpt"
LISTED_FILES = [
    ("hello/dunit/hello.app-1.0-core-nu/seed.xml", WHOLE),
    ("hello/dunit/hello.app-1.0-core-nu/actions/strings/en.uitext.xml", WHOLE),
    ("hello/dunit/hello.app-1.0-core-nu/assemblylist.xml", WHOLE),
    ("hello/dunit/hello.product-1.0-core-nu/product.seed.xml", WHOLE),
    ("hello/dunit/hello.product-1.0-core-nu/actions/strings/en.uitext.xml", WHOLE),
    ("hello/texts/product.lang_en.uitext.xml", WHOLE),
    ("hello/texts/InstallFolder.lang_en.uitext.xml", WHOLE),
    # The recipes.
    ("tally/dunit/tally.product-1.0-core-nu/product.seed.xml", EXCERPT),
    ("tally/dunit/tally.product-1.0-core-nu/product.seed.xml", EXCERPT),
    ("tally/dunit/tally.product-1.0-core-nu/product.seed.xml", EXCERPT),
    ("tally/dunit/tally.product-1.0-core-nu/product.seed.xml", EXCERPT),
    ("tally/dunit/tally.product-1.0-core-nu/product.seed.xml", EXCERPT),
    ("tally/dunit/tally.plugins-1.0-core-nu/seed.xml", EXCERPT),
    ("tally/dunit/tally.plugins-1.0-core-nu/assemblylist.xml", WHOLE),
    ("tally/engine-texts/velmora.lang_fr.uitext.xml", EXCERPT),
    # The language packs, made as the sample's German pack.
    ("media/dunit/sample.docs-1.0-de-nu/seed.xml", EXCERPT),
    ("media/dunit/sample.product-1.0-de-nu/product.seed.xml", WHOLE),
]


def lines(text):
    text = re.sub(r"<\?xml.*?\?>", "", text)
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    return [line.rstrip() for line in text.splitlines() if line.strip()]


def is_excerpt(listing, shown):
    return any(shown[at:at + len(listing)] == listing for at in range(len(shown) - len(listing) + 1))


def main(checkout):
    with open(f"{checkout}/docs/authoring.md", encoding="utf-8") as guide:
        listings = re.findall(r"```xml\n(.*?)```", guide.read(), re.S)
    if len(listings) != len(LISTED_FILES):
        print(f"docs/authoring.md has {len(listings)} XML listings; this check knows {len(LISTED_FILES)}")
        return 1
    for number, (listing, (name, kind)) in enumerate(zip(listings, LISTED_FILES), start=1):
        with open(f"{checkout}/samples/{name}", encoding="utf-8") as shown:
            expected = lines(shown.read())
        listed = lines(listing)
        if kind == WHOLE and listed != expected:
            print(f"docs/authoring.md shows samples/{name} otherwise (XML listing {number}):")
            print("\n".join(difflib.unified_diff(listed, expected, "guide", name, lineterm="")))
            return 1
        if kind == EXCERPT and not (listed and is_excerpt(listed, expected)):
            print(f"XML listing {number} of docs/authoring.md is no run of lines of samples/{name}:")
            print("\n".join(listed))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
