/*
 * Builds edited copies of the sample seeds and reads back what engine runs leave behind. The seed
 * editors load the whole XML, look for exact pieces of text, change the string in memory and write
 * it back, answering false before any write when a piece is missing. The registry helpers share
 * one store path under the case folder and treat a missing store as empty; two of them filter the
 * lines RegistryValues makes. The log helpers pick a number out of the first matching line, with 0
 * for none.
 */
#include "support/platform/SampleMedia.h"

#include "support/platform/EndToEndCase.h"
#include "support/platform/SqliteFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace testsupport
{
EngineRun InstallSample(EndToEndCase& endToEndCase, const std::vector<std::string>& extra)
{
    // The extra arguments come after the silent switch and the install folder, in the order the
    // caller gave them.
    std::vector<std::string> arguments{"-q", "InstallDir=" + endToEndCase.Root()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return endToEndCase.Run(arguments);
}

bool ExtendSampleProductSeed(const std::string& mediaFolder, int sequence, const std::string& children,
                             const std::string& declarations)
{
    const std::string seedPath = mediaFolder + "/dunit/" + sample::ProductId + "/product.seed.xml";
    std::string seed = ReadFile(seedPath);
    // The root product sequences are the seed's top-level elements of that name, indented
    // by two blanks, one a line.
    const std::string opening = "\n  <productSequence";
    // Each start is the offset just after the newline, so text inserted there begins a line of its
    // own. The two blanks in the search text leave out sequences nested deeper.
    std::vector<std::size_t> starts;
    for (std::size_t at = seed.find(opening); at != std::string::npos; at = seed.find(opening, at + 1))
        starts.push_back(at + 1);
    // Exactly three sequences are required, which also keeps the index below within the vector.
    if (starts.size() != 3 || sequence < 0 || sequence > 2)
        return false;
    const std::size_t start = starts[static_cast<std::size_t>(sequence)];
    const std::size_t end = seed.find('>', start);
    if (end == std::string::npos)
        return false;
    // A self-closing element has no body, so its "/>" is opened up and a closing tag added:
    // <productSequence .../> becomes <productSequence ...>, the children, </productSequence>.
    // Otherwise the children go right behind the opening tag, ahead of those already there.
    if (seed[end - 1] == '/')
        seed.replace(end - 1, 2, ">\n" + children + "\n  </productSequence>");
    else
        seed.insert(end + 1, "\n" + children);
    // Done last: starts[0] is never behind the edited sequence, so it still holds after the
    // insertion above, while inserting here first would have shifted start and end.
    seed.insert(starts[0], declarations + "\n");
    std::ofstream out(seedPath, std::ios::binary | std::ios::trunc);
    out << seed;
    return static_cast<bool>(out);
}

bool MakeSampleDUsRequireEachOther(const std::string& commonSeed)
{
    std::string seed = ReadFile(commonSeed);
    const std::string closed = "sizeInCache=\"8192\"/>";
    // Only the first element with this exact ending is changed; it is reopened so that it can hold
    // the requirement as a child.
    const std::size_t at = seed.find(closed);
    if (at == std::string::npos)
        return false;
    seed.replace(
        at, closed.size(),
        "sizeInCache=\"8192\"><requiredDeploymentUnit ref=\"sample.core-1.0-core\"/></deploymentUnit>");
    // A new file: a seed that is a link must not change what it points to.
    std::filesystem::remove(commonSeed);
    std::ofstream out(commonSeed, std::ios::binary | std::ios::trunc);
    out << seed;
    return static_cast<bool>(out);
}

bool GiveSampleDocsABundle(const std::string& mediaFolder)
{
    const std::string seedPath = mediaFolder + "/dunit/sample.docs-1.0-core-nu/seed.xml";
    std::string seed = ReadFile(seedPath);
    const auto declaration = [](const char* id, const char* param) {
        return std::string("  <actionDeclaration id=\"") + id +
               "\">\n    <source name=\"VelmoraTestActions\" type=\"sharedlib\">\n      <execute "
               "entryPoint=\"Succeed\"/>\n    </source>\n    <defaultActionSequence install=\"InstallFiles\" "
               "uninstall=\"RemoveFiles\"/>\n    <param name=\"" +
               param + "\" default=\"\"/>\n  </actionDeclaration>\n";
    };
    // The bundle is installed after the docs files are copied and uninstalled before they are
    // removed. The declarations go ahead of the first install element.
    const std::pair<std::string, std::string> changes[] = {
        {"  <install>\n", declaration("InstallDUBundle", "dubundle") +
                              declaration("UninstallDUBundle", "guid") + "  <install>\n"},
        {"    <action id=\"sample.docs.CopyFiles\"/>\n",
         "    <action id=\"sample.docs.CopyFiles\"/>\n    <action id=\"InstallDUBundle\"><arg "
         "name=\"dubundle\" value=\"[$du.dir]payload/manual/manual.txt\"/></action>\n"},
        {"    <action id=\"sample.docs.RemoveFiles\"/>\n",
         "    <action id=\"UninstallDUBundle\"><arg name=\"guid\" value=\"{sample-docs}\"/></action>\n    "
         "<action id=\"sample.docs.RemoveFiles\"/>\n"},
    };
    for (const auto& [from, to] : changes)
    {
        const std::size_t at = seed.find(from);
        // The edits so far exist only in the string, so leaving here keeps the file on disk as it
        // was.
        if (at == std::string::npos)
            return false;
        seed.replace(at, from.size(), to);
    }
    // A new file: a seed that is a link must not change what it points to.
    std::filesystem::remove(seedPath);
    std::ofstream out(seedPath, std::ios::binary | std::ios::trunc);
    out << seed;
    return static_cast<bool>(out);
}

std::vector<std::string> RegistryValues(const TempFolder& folder)
{
    std::vector<std::string> values;
    const std::string path = folder.Sub("registry/registry.sqlite");
    // Checked before the store is opened, so a run that made no registry gives an empty list.
    if (!std::filesystem::exists(path))
        return values;
    SqliteFile store(path);
    for (const std::vector<std::string>& row :
         store.Rows("SELECT root, key, name, data FROM registry_values"))
        values.push_back(row[0] + "|" + row[1] + "|" + row[2] + "=" + row[3]);
    // The query asks for no order; sorting makes two snapshots comparable line by line.
    std::sort(values.begin(), values.end());
    return values;
}

std::string RegisteredSampleRoot(const TempFolder& folder)
{
    const std::string prefix = std::string("HKEY_CURRENT_USER|") + sample::InstallerKey + "|Path=";
    // The prefix must stand at the very start of the line, and all that follows "Path=" is the
    // answer, even if the data holds "=" or "|" itself.
    for (const std::string& value : RegistryValues(folder))
        if (value.rfind(prefix, 0) == 0)
            return value.substr(prefix.size());
    return "";
}

std::vector<std::string> RunOnceValues(const TempFolder& folder)
{
    std::vector<std::string> values;
    // Matches the key's text anywhere in the line, whatever the root, and keeps the sorted order.
    for (const std::string& value : RegistryValues(folder))
        if (value.find(sample::RunOnceKey) != std::string::npos)
            values.push_back(value);
    return values;
}

int DeleteRegistryValues(const TempFolder& folder, const std::string& name)
{
    const std::string path = folder.Sub("registry/registry.sqlite");
    if (!std::filesystem::exists(path))
        return 0;
    SqliteFile store(path);
    // The name goes into the statement's text: letters and digits only.
    std::string folded = name;
    // Lower-cased to compare with the folded_name column: "Path" looks for "path". A name with any
    // other character throws before a statement is run.
    for (char& c : folded)
    {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            throw std::invalid_argument("not a plain value name: " + name);
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Counted before the deletion, since afterwards no row would be left to count.
    const std::string count =
        store.Value("SELECT count(*) FROM registry_values WHERE folded_name = '" + folded + "'");
    store.Rows("DELETE FROM registry_values WHERE folded_name = '" + folded + "'");
    return std::stoi(count);
}

int ManifestRecordNumber(const std::string& log, const std::string& name)
{
    const std::string marker = "Manifest record ";
    // The colon before and the blank after make the name match whole, so a longer name that starts
    // with it is passed over.
    const std::string what = ": " + name + " ";
    for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
    {
        const std::size_t end = log.find(what, at);
        const std::size_t lineEnd = log.find('\n', at);
        // A match beyond the line's end belongs to a later record. On a last line without a
        // newline, lineEnd is npos, which is greater than any position found. In "Manifest record
        // 12: <name> on", the marker takes 16 characters and the two left before the colon give
        // 12.
        if (end != std::string::npos && end < lineEnd)
            return std::stoi(log.substr(at + marker.size(), end - at - marker.size()));
    }
    return 0;
}

int FileStepNumber(const std::string& log, const std::string& operationStart)
{
    const std::string marker = "File step ";
    for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
    {
        const std::size_t colon = log.find(": ", at);
        const std::size_t end = log.find('\n', at);
        // The operation begins two characters past the colon and need only start with the given
        // text: "File step 7: rename a" answers 7 for "rename".
        if (colon != std::string::npos && colon < end &&
            log.compare(colon + 2, operationStart.size(), operationStart) == 0)
            return std::stoi(log.substr(at + marker.size(), colon - at - marker.size()));
    }
    return 0;
}
} // namespace testsupport
