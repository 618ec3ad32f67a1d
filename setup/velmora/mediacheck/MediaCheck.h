// The check of assembled installation media at build time: the media read as a run of
// their engine reads them, through the engine's own readers, and each fault found named
// with the file that holds it, before any user meets the media.
#pragma once

#include <string>
#include <vector>

/// One fault of the media: the file (or folder) that holds it and what is wrong.
struct MediaFault
{
    std::wstring file;
    std::wstring what;
};

/// Reads the media in the folder (the launcher's folder, holding "setup.ini", the engine
/// folder "velmora/", "dunit/" and "langs/") as a run of their engine does and answers
/// every fault found, in the order found; none for sound media. Checked, in this order:
/// - "setup.ini" names a product whose folder and seed the engine finds and accepts;
/// - every seed of the media (each DU's "seed.xml" and "assemblylist.xml", each product's
///   "product.seed.xml" and "productsequences.xml") is read without a Warn or Error line
///   of the reader, whose lines the fault quotes;
/// - the setup core DUs are in the media and the prime one declares the properties every
///   run reads;
/// - every DU that a feature of a product (language packs included) or a DU's
///   requiredDeploymentUnit names is in the media, and the state in which every feature
///   and language pack is installed is worked out without a Warn or Error line;
/// - each folder of "langs/" holds its language pack's product seed (the product's id
///   with the folder's locale), which names the product's installiverse, and each DU of
///   a language pack localizes a DU of the product (the same id in the locale "core");
/// - in every language of the product's texts (the codes of its "product" texts): the
///   engine's own texts exist and hold every id of their English file, every text library
///   whose English file the product ships exists and holds every id of that file, and
///   every "#id#" a seed or dialog declaration names (feature names and descriptions,
///   property descriptions, action texts, validator messages) is found where the engine
///   looks it up, and none reads as an id that a character no id may hold keeps the
///   engine from looking up;
/// - the engine's start-up check of native actions passes with the media's engine folder
///   (it loads and runs the media's "actioncheck" library in this process).
/// Nothing outside the media is read or written; no registry value, lock or log file is
/// touched.
std::vector<MediaFault> CheckMedia(const std::wstring& mediaFolder);
