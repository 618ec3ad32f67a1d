/*
 * Writes a synthetic installation medium to disk as a plan describes it and returns the paths, ids
 * and byte count of what it wrote. WriteSampleMedia leads: it writes the DU folders first and
 * collects one reference per DU variant, then hands these references to the feature tree of the
 * product seed, and last adds the optional setup core and engine folder. One seeded Dice runs
 * through the DU loop, so the same plan gives the same numbers, and any added, dropped or moved
 * draw changes those after it. The XML is put together as text, and ids built in one function have
 * to match those built in another.
 */
#include "support/platform/MediaGenerator.h"

#include <Poco/File.h>
#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace testsupport
{
namespace
{
/// Deterministic small numbers: mt19937 output is fixed by the standard, the
/// distributions are not, so they are not used.
class Dice
{
  public:
    explicit Dice(std::uint32_t seed) : m_engine(seed)
    {
    }
    // Gives 0 to bound - 1. A bound of 0 or less gives 0 without drawing from the engine, so such
    // a call does not shift the numbers that follow.
    int Below(int bound)
    {
        return bound <= 0 ? 0 : static_cast<int>(m_engine() % static_cast<std::uint32_t>(bound));
    }

  private:
    std::mt19937 m_engine;
};

std::string Pad(int n)
{
    std::string text = std::to_string(n);
    // The size test has to come before the subtraction, which is unsigned and would wrap for five
    // digits or more. 7 becomes "0007", while 12345 stays as it is.
    return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

// Replaces a file that is already there. The stream creates the file but no folders, so callers
// create the directory first. The result is the length of the content, which callers add to
// bytesWritten.
std::uint64_t Write(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return content.size();
}

/// The text of an XML attribute value.
std::string Escaped(const std::string& text)
{
    // Building a second string in one pass keeps the ampersand of an inserted entity from being
    // escaped again. Apostrophes may stay, because the attributes written here stand in double
    // quotes.
    std::string escaped;
    for (const char c : text)
    {
        switch (c)
        {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

/// The plug-in's name as the seed writes it: the file name without ".so".
std::string LibraryName(const std::string& path)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is taken
    // as the name. "/x/record.so" becomes "record"; a name that is nothing but ".so" is kept, so
    // the result does not become empty.
    std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string suffix = ".so";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    return name;
}

/// Whether each DU copies its payload into the install folder and removes it again.
bool CopiesPayload(const MediaPlan& plan)
{
    // All three are needed: files to copy, a library that supplies the entry points, and the setup
    // core, whose "InstallDir" the actions name as their destination.
    return plan.payloadFilesPerDu > 0 && !plan.actionLibrary.empty() && plan.setupCore;
}

// Declares the pair of actions that DuSeed places: the prefix with ".copy" in the install sequence
// and with ".remove" in the uninstall sequence. The "source" default must name the folder into
// which WriteSampleMedia puts the payload, "payload/" plus the same prefix, so a change to either
// path needs the other.
std::string PayloadActionDeclarations(const std::string& prefix, const MediaPlan& plan)
{
    struct Action
    {
        const char* suffix;
        const char* execute;
        const char* rollback;
        const char* extraParam;
    };
    std::string xml;
    // "installed" tells RemoveCopiedFiles whether it takes back the copy of its own action
    // (its rollback) or removes one an earlier transaction made.
    for (const Action& action : {Action{".copy", "CopyFiles", "RemoveCopiedFiles",
                                        "    <param name=\"installed\" default=\"false\"/>\n"},
                                 // The copy an earlier, committed transaction made.
                                 Action{".remove", "RemoveCopiedFiles", "RestoreRemovedFiles",
                                        "    <param name=\"installed\" default=\"true\"/>\n"}})
    {
        xml += "  <actionDeclaration id=\"" + prefix + action.suffix + "\">\n    <source name=\"" +
               Escaped(LibraryName(plan.actionLibrary)) +
               "\" type=\"sharedlib\">\n      <execute entryPoint=\"" + action.execute +
               "\"/>\n      <rollback entryPoint=\"" + action.rollback +
               "\"/>\n    </source>\n"
               "    <defaultActionSequence install=\"main\" uninstall=\"main\"/>\n"
               "    <param name=\"source\" default=\"[$du.dir]payload/" +
               prefix +
               "\"/>\n"
               "    <param name=\"destination\" default=\"[setup.core.prime-4.0-core$InstallDir]\"/>\n" +
               action.extraParam + "  </actionDeclaration>\n";
    }
    return xml;
}

/// Distinct, readable bytes: the file's name over and over.
std::string PayloadContent(const std::string& name, int bytes)
{
    std::string content;
    const std::string line = name + "\n";
    // Whole lines are added until the length is reached or passed, and the resize cuts off the
    // rest. For the name "ab" and 7 bytes, three lines of 3 make 9 characters, cut to 7. The
    // newline makes even an empty name grow the text, so the loop ends; a negative size gives
    // empty content.
    while (static_cast<int>(content.size()) < bytes)
        content += line;
    content.resize(static_cast<std::size_t>(bytes < 0 ? 0 : bytes));
    return content;
}

// The common stem, "gen.du0003" for index 3, of folder names, action and property ids, text ids
// and requirement references. They match one another because they are all built from this one
// function.
std::string DuCore(int index)
{
    return "gen.du" + Pad(index);
}

/// The first DU registers the install folder (MediaPlan::registerInstallRoot).
bool RegistersInstallRoot(int index, const MediaPlan& plan)
{
    // The setup core is required because the registered value refers to its "InstallDir", the
    // library because it supplies the entry points. DuSeed asks this both when declaring the
    // actions and when placing them, so neither appears without the other.
    return index == 0 && plan.registerInstallRoot && plan.setupCore && !plan.actionLibrary.empty();
}

/// The declarations of "gen.register.root" and "gen.unregister.root".
std::string RegistryActionDeclarations(const MediaPlan& plan)
{
    // The two actions mirror each other: what one executes is the rollback of the other. Both get
    // the same root, key, name and value, so the delete addresses exactly the value that the write
    // made.
    struct Action
    {
        const char* id;
        const char* execute;
        const char* rollback;
    };
    std::string xml;
    for (const Action& action : {Action{"gen.register.root", "WriteRegistryValue", "DeleteRegistryValue"},
                                 Action{"gen.unregister.root", "DeleteRegistryValue", "WriteRegistryValue"}})
    {
        xml += std::string("  <actionDeclaration id=\"") + action.id + "\">\n    <source name=\"" +
               Escaped(LibraryName(plan.actionLibrary)) +
               "\" type=\"sharedlib\">\n      <execute entryPoint=\"" + action.execute +
               "\"/>\n      <rollback entryPoint=\"" + action.rollback +
               "\"/>\n    </source>\n"
               "    <defaultActionSequence install=\"main\" uninstall=\"main\"/>\n"
               "    <param name=\"root\" default=\"HKEY_CURRENT_USER\"/>\n"
               "    <param name=\"key\" default=\"SOFTWARE\\QYX Tellarion\\Suite JQ 4.0\\Installer\\"
               "gen.installiverse\"/>\n"
               "    <param name=\"name\" default=\"Path\"/>\n"
               "    <param name=\"value\" default=\"[setup.core.prime-4.0-core$InstallDir]\"/>\n"
               "  </actionDeclaration>\n";
    }
    return xml;
}

// The ids inside the seed come from the index and not from du, so the 32 and 64 variants of one DU
// share their action and property ids and differ in the resolved id alone. A non-empty variant
// adds the attribute that marks the copy in the vunit folder.
std::string DuSeed(const GeneratedDU& du, int index, const MediaPlan& plan, const std::string& variant = "")
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n"
        << "  <deploymentUnit id=\"" << du.resolvedId << "\" revision=\"" << du.revision << "\""
        << (variant.empty() ? "" : " variant=\"" + variant + "\"")
        << " schemaVersion=\"3\" activation=\"default\" sizeInCache=\"" << (index + 1) * 4096 << "\">\n";
    for (const auto& ref : du.requiredRefs)
        xml << "    <requiredDeploymentUnit ref=\"" << ref << "\"/>\n";
    // The extra cost runs through 0 to 6 and starts again: DU 6 gets 6, DU 7 gets 0, DU 9 gets 2.
    xml << "  </deploymentUnit>\n"
        << "  <diskCostInfo rootFolder=\"[INSTALLDIR]\" extraCost=\"" << index % 7 << "\"/>\n";
    const std::string prefix = DuCore(index);
    if (CopiesPayload(plan))
        xml << PayloadActionDeclarations(prefix, plan);
    for (int a = 0; a < plan.actionsPerDu; ++a)
    {
        xml << "  <actionDeclaration id=\"" << prefix << ".action" << a << "\" actionText=\"#" << prefix
            << ".action" << a << ".text#\">\n";
        // Without a library each action names its own entry points, "Execute0", "Execute1" and so
        // on. With one, all of them share "Record" and "RecordRollback" and are told apart by the
        // arguments they are given.
        if (plan.actionLibrary.empty())
            xml << "    <source name=\"Quorrin\" type=\"sharedlib\">\n"
                << "      <execute entryPoint=\"Execute" << a << "\"/>\n"
                << "      <rollback entryPoint=\"Rollback" << a << "\"/>\n";
        else
            xml << "    <source name=\"" << Escaped(LibraryName(plan.actionLibrary))
                << "\" type=\"sharedlib\">\n"
                << "      <execute entryPoint=\"Record\"/>\n"
                << "      <rollback entryPoint=\"RecordRollback\"/>\n";
        // "mode" has no default here, so the sequences further down pass it with each action, as
        // "install" or "uninstall".
        xml << "    </source>\n"
            << "    <defaultActionSequence install=\"main\" uninstall=\"main\"/>\n"
            << "    <param name=\"target\" default=\"[INSTALLDIR]\"/>\n"
            << "    <param name=\"mode\"/>\n";
        if (!plan.actionLibrary.empty())
            xml << "    <param name=\"recordFile\" default=\"" << Escaped(plan.recordFile) << "\"/>\n"
                << "    <param name=\"args\" default=\"mode;target\"/>\n"
                << "    <param name=\"output\" default=\"\"/>\n"
                << "    <param name=\"outputValue\" default=\"\"/>\n"
                << "    <param name=\"result\" default=\"\"/>\n";
        xml << "    <output id=\"result" << a << "\"/>\n"
            << "  </actionDeclaration>\n";
    }
    if (RegistersInstallRoot(index, plan))
        xml << RegistryActionDeclarations(plan);
    // Inserted as it stands, without escaping, so the plan has to supply well-formed elements that
    // may stand directly below "duseed". The same holds for the two fragments put into the first
    // DU's sequences below.
    if (index == 0)
        xml << plan.firstDUXml;
    xml << "  <properties>\n"
        << "    <propertyDeclaration id=\"" << prefix << ".setting\" defaultValue=\"value" << index
        << "\"/>\n"
        << "    <propertyDeclaration id=\"" << prefix << ".secret\" hidden=\"true\" defaultValue=\"\"/>\n"
        << (plan.donePropertyPerDu
                ? "    <propertyDeclaration id=\"" + prefix + ".done\" defaultValue=\"false\"/>\n"
                : std::string())
        << "  </properties>\n";
    // Every DU's actions go into the sequence "main", declared once, by the DU every other
    // requires: placed through it, a DU's own declaration would be one scheduled against
    // nothing. The setup core prime DU declares it; without a setup core the first DU does,
    // which every other requires when requiredPerDu is above 0.
    const bool declaresMain = !plan.setupCore && index == 0;
    const char* const open = declaresMain ? "    <actionSequenceDeclaration id=\"main\">\n"
                                          : "    <actionSequence ref=\"main\">\n";
    // Opening and closing tag hang on the same flag; changing one choice alone would leave the XML
    // unbalanced.
    const char* const close = declaresMain ? "    </actionSequenceDeclaration>\n" : "    </actionSequence>\n";
    // Both sections are written in the same order: payload action, numbered actions, registry
    // action, the plan's extra XML, then the "done" property. The uninstall section is not a
    // reversed install section; it only swaps in the opposite payload and registry actions.
    for (const char* root : {"install", "uninstall"})
    {
        xml << "  <" << root << ">\n" << open;
        if (CopiesPayload(plan))
            xml << "      <action id=\"" << prefix << (std::string(root) == "install" ? ".copy" : ".remove")
                << "\"/>\n";
        for (int a = 0; a < plan.actionsPerDu; ++a)
            xml << "      <action id=\"" << prefix << ".action" << a << "\">\n"
                << "        <arg name=\"target\" value=\"[INSTALLDIR]/" << prefix << "\"/>\n"
                << "        <arg name=\"mode\" value=\"" << root << "\"/>\n"
                << "      </action>\n";
        const bool install = std::string(root) == "install";
        if (RegistersInstallRoot(index, plan))
            xml << "      <action id=\"" << (install ? "gen.register.root" : "gen.unregister.root")
                << "\"/>\n";
        if (index == 0)
            xml << (install ? plan.firstDUInstallXml : plan.firstDUUninstallXml);
        // Written after the actions in both sections, and "true" on uninstall as well, so the
        // property alone does not tell which of the two ran.
        if (plan.donePropertyPerDu)
            xml << "      <property id=\"" << prefix << ".done\" value=\"true\"/>\n";
        xml << close << "  </" << root << ">\n";
    }
    xml << "</duseed>\n";
    return xml.str();
}

// Takes one draw per listed file from the shared dice, so a different filesPerDu also changes the
// requirements and revisions of later DUs. Sizes lie between 0 and 1048575 and exist only in the
// XML: the listed files themselves are not written. Even file numbers go to INSTALLDIR, odd ones
// to COMMONDIR.
std::string AssemblyList(int index, const MediaPlan& plan, Dice& dice)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly>\n  <sourcedir>\n";
    for (int f = 0; f < plan.filesPerDu; ++f)
        xml << "    <file name=\"" << DuCore(index) << "/file" << f << ".bin\" installdir=\""
            << (f % 2 == 0 ? "[INSTALLDIR]" : "[COMMONDIR]") << "\" size=\"" << dice.Below(1 << 20)
            << "\"/>\n";
    xml << "  </sourcedir>\n</assembly>\n";
    return xml.str();
}

// Expects finished string elements and does not escape them, so values with special characters
// must be escaped by the caller.
std::string UIText(const std::string& strings)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uitext>\n  <language langcode=\"en\"/>\n"
           "  <context>\n" +
           strings + "  </context>\n</uitext>\n";
}

/// The English texts of a DU's actions ("actionText" of its declarations).
std::string ActionTexts(int index, const MediaPlan& plan)
{
    // Each id has to equal the one between the hash signs in the "actionText" that DuSeed writes,
    // for example "gen.du0001.action0.text".
    std::string strings;
    for (int a = 0; a < plan.actionsPerDu; ++a)
        strings += "    <string id=\"" + DuCore(index) + ".action" + std::to_string(a) +
                   ".text\" value=\"Action " + std::to_string(a) + " of " + DuCore(index) + "\"/>\n";
    return UIText(strings);
}

// Needs dunitFolder and productFolder to be set already, since it writes below both. The two DUs
// it makes are not added to media.dus, which lists the numbered ones alone; only their bytes are
// counted.
void WriteSetupCore(GeneratedMedia& media)
{
    media.setupCoreFolder = media.dunitFolder + "/setup.core.prime-4.0-core-nu";
    Poco::File(media.setupCoreFolder).createDirectories();
    // "InstallDir" is declared without a default, unlike its neighbours. The sequence "main" is
    // declared once under install and once under uninstall, because DuSeed refers to it in both
    // sections.
    media.bytesWritten +=
        Write(media.setupCoreFolder + "/seed.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n"
              "  <deploymentUnit id=\"setup.core.prime-4.0-core-nu\" revision=\"4.0.1\" schemaVersion=\"3\""
              " activation=\"default\" sizeInCache=\"4096\"/>\n"
              "  <properties>\n"
              "    <propertyDeclaration id=\"InstallDir\"/>\n"
              "    <propertyDeclaration id=\"SetupUILanguage\" defaultValue=\"en\"/>\n"
              "    <propertyDeclaration id=\"InstallNeedsReboot\" defaultValue=\"false\"/>\n"
              "    <propertyDeclaration id=\"DUCachingPolicy\" defaultValue=\"\"/>\n"
              "  </properties>\n"
              "  <install>\n    <actionSequenceDeclaration id=\"main\"/>\n  </install>\n"
              "  <uninstall>\n    <actionSequenceDeclaration id=\"main\"/>\n  </uninstall>\n"
              "</duseed>\n");
    media.bytesWritten +=
        Write(media.setupCoreFolder + "/assemblylist.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly>\n  <sourcedir/>\n</assembly>\n");
    // The setup core DU every other DU requires without saying so: it brings the setup core
    // prime DU, and with it the sequence "main", to every DU.
    const std::string coreFolder = media.dunitFolder + "/setup.core-4.0-core-nu";
    Poco::File(coreFolder).createDirectories();
    media.bytesWritten +=
        Write(coreFolder + "/seed.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n"
                                        "  <deploymentUnit id=\"setup.core-4.0-core-nu\" revision=\"4.0.1\" "
                                        "schemaVersion=\"3\" activation=\"default\" sizeInCache=\"4096\">\n"
                                        "    <requiredDeploymentUnit ref=\"setup.core.prime-4.0-core\"/>\n"
                                        "  </deploymentUnit>\n"
                                        "  <install/>\n  <uninstall/>\n"
                                        "</duseed>\n");
    media.bytesWritten +=
        Write(coreFolder + "/assemblylist.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly>\n  <sourcedir/>\n</assembly>\n");
    // The product's and the UI framework's texts, where the run's string resolver looks.
    const std::string uitext = media.productFolder + "/setup.ui.framework/uitext/";
    Poco::File(uitext + "Generated").createDirectories();
    Poco::File(uitext + "framework").createDirectories();
    media.bytesWritten +=
        Write(uitext + "Generated/product.lang_en.uitext.xml",
              UIText("    <string id=\"product.fullproductname\" value=\"Generated 1.0\"/>\n"
                     "    <string id=\"feature.root.name\" value=\"Generated\"/>\n"));
    media.bytesWritten += Write(uitext + "framework/setup.ui.framework.lang_en.uitext.xml",
                                UIText("    <string id=\"Next\" value=\"Next\"/>\n"
                                       "    <string id=\"PrepareLaunch\" value=\"Preparing to install\"/>\n"
                                       "    <string id=\"DialogCaption\" value=\"Generated Setup\"/>\n"
                                       "    <string id=\"PleaseWaitLoad\" value=\"Please wait\"/>\n"
                                       "    <string id=\"Cancel\" value=\"Cancel\"/>\n"
                                       "    <string id=\"CancelCaption\" value=\"Cancel setup\"/>\n"
                                       "    <string id=\"CancelResume\" value=\"Resume\"/>\n"
                                       "    <string id=\"CancelMsg\" value=\"Cancel the setup?\"/>\n"
                                       "    <string id=\"CancelExitSetup\" value=\"Exit setup\"/>\n"));
}

// The target must be the full path of the new file and not a folder, because its size is read back
// from that same path. Poco throws when the source is missing, so a wrong path in the plan stops
// the generation.
void CopyFile(const std::string& source, const std::string& target, GeneratedMedia& media)
{
    Poco::File(source).copyTo(target);
    media.bytesWritten += Poco::File(target).getSize();
}

void WriteEngineFolder(GeneratedMedia& media, const MediaPlan& plan)
{
    // This path ends in a slash, unlike the other folders in GeneratedMedia, so file names are
    // appended to it directly.
    media.engineFolder = media.baseFolder + "/velmora/";
    Poco::File(media.engineFolder + "uitext").createDirectories();
    if (!plan.engine32BitOnly)
        Poco::File(media.engineFolder + "plat64").createDirectories();
    media.bytesWritten +=
        Write(media.engineFolder + "velmora.version", std::to_string(plan.engineVersion) + "\n");
    // Not one of the ids the driver shows: its messages read as their ids in the log.
    media.bytesWritten += Write(media.engineFolder + "uitext/velmora.lang_en.uitext.xml",
                                UIText("    <string id=\"Setup\" value=\"Setup\"/>\n"));
    // The launcher a user starts, which an installation copies into the install root.
    media.bytesWritten += Write(media.baseFolder + "/setup", "#!/bin/sh\n");
    // Both binaries are optional and get fixed names in the engine folder, whatever the plan's
    // files are called.
    if (!plan.engineBinary.empty())
        CopyFile(plan.engineBinary, media.engineFolder + "Velmora", media);
    if (!plan.actionCheckLibrary.empty())
        CopyFile(plan.actionCheckLibrary, media.engineFolder + "actioncheck.so", media);
}

// Numbers the features depth first, parent before children. The two counters outlive a single
// WriteLevel call, so a later call carries on where the last one stopped. The members are
// references: the plan and both vectors must outlive the writer, and refs must be complete before
// the first call.
struct FeatureWriter
{
    const MediaPlan& plan;
    const std::vector<std::string>& refs; ///< one ref (with object model) per DU variant
    std::vector<std::string>& instances;
    int nextFeature = 0;
    int nextRef = 0;

    void WriteLevel(std::ostringstream& xml, int level, int count, const std::string& indent)
    {
        // The count is only an upper limit, as the tree also stops when the planned features run
        // out. With 6 features, depth 2 and a count of 4, feature 0 gets the children 1, 2 and 3,
        // feature 4 gets the child 5, and the remaining two turns are not taken.
        for (int i = 0; i < count && nextFeature < plan.features; ++i)
        {
            const int id = nextFeature++;
            // Hidden are the ids 4, 9, 14 and so on, not installed by default 2, 5, 8 and so on.
            // The two cycles are independent, so an id such as 14 is both.
            xml << indent << "<feature id=\"feature" << Pad(id) << "\" name=\"#feature" << Pad(id)
                << ".name#\" description=\"#feature" << Pad(id) << ".description#\""
                << (id % 5 == 4 ? " display=\"hidden\"" : "")
                << (id % 3 == 2 ? " defaultState=\"notInstalled\"" : "") << ">\n";
            // Taken after the counter has moved on, so it counts the features still to come. At 0
            // the feature becomes a leaf even above the full depth; otherwise the last feature
            // could end up without an instance to hold the remaining DUs.
            const int remaining = plan.features - nextFeature;
            const bool leaf = level >= plan.depth || remaining == 0;
            if (!leaf)
            {
                WriteLevel(xml, level + 1, remaining < 3 ? remaining : 3, indent + "  ");
            }
            else
            {
                instances.push_back("instance" + Pad(id));
                xml << indent << "  <instance id=\"instance" << Pad(id) << "\">\n";
                // Spread the DUs over the leaves; the last feature written is always a leaf
                // and takes whatever is left, so every DU is reachable from the tree.
                const int total = static_cast<int>(refs.size());
                // The division is rounded down and 1 added, so a leaf may take at least one DU
                // even when there are fewer DUs than features. With 10 references and 6 features
                // it is 2: in a tree with the leaves 1, 2, 3 and 5, the first three take two each
                // and the last one the remaining four. The loop condition above guarantees that
                // plan.features is not 0 here.
                const int per = total / plan.features + 1;
                const int end = nextFeature == plan.features ? total : std::min(total, nextRef + per);
                for (; nextRef < end; ++nextRef)
                    xml << indent << "    <deploymentUnitRef " << refs[nextRef] << "/>\n";
                xml << indent << "  </instance>\n";
            }
            xml << indent << "</feature>\n";
        }
    }
};
} // namespace

GeneratedMedia WriteSampleMedia(const std::string& baseFolder, const MediaPlan& plan)
{
    Dice dice(plan.seed);
    GeneratedMedia media;
    media.baseFolder = baseFolder;
    media.dunitFolder = baseFolder + "/dunit";
    // Nothing already in the base folder is removed, so files left by an earlier plan would stay
    // beside the new ones.
    Poco::File(media.dunitFolder).createDirectories();

    std::vector<std::string> featureRefs;
    for (int i = 0; i < plan.dus; ++i)
    {
        // With bitnessEvery 3 these are the DUs 2, 5, 8 and so on. The test for 0 comes first
        // because it also guards the modulo.
        const bool twoBitnesses = plan.bitnessEvery > 0 && i % plan.bitnessEvery == plan.bitnessEvery - 1;
        std::vector<std::string> requiredRefs;
        // A DU draws its requirements only from lower indexes, which keeps the graph free of
        // cycles and leaves DU 0 without any. Repeated draws are dropped, so a DU may have fewer
        // requirements than planned: DU 1 can only ever draw DU 0.
        for (int e = 0; e < plan.requiredPerDu && i > 0; ++e)
        {
            const std::string ref = DuCore(dice.Below(i)) + "-1.0-core";
            if (std::find(requiredRefs.begin(), requiredRefs.end(), ref) == requiredRefs.end())
                requiredRefs.push_back(ref);
        }
        // Closes a cycle on purpose: with requiredPerDu above 0, following requirements from the
        // last DU leads to ever lower indexes and so down to DU 0, which now requires the last
        // one.
        if (plan.requiredCycle && i == 0 && plan.dus > 1)
            requiredRefs.push_back(DuCore(plan.dus - 1) + "-1.0-core");
        // Drawn once outside the model loop, so the 32 and 64 variants share one revision, just as
        // they share their requirements.
        const std::string revision = "1.0." + std::to_string(dice.Below(50));
        const std::vector<std::string> models =
            twoBitnesses ? std::vector<std::string>{"32", "64"} : std::vector<std::string>{"nu"};
        for (const auto& model : models)
        {
            GeneratedDU du;
            du.resolvedId = DuCore(i) + "-1.0-core-" + model;
            du.revision = revision;
            du.folder = media.dunitFolder + "/" + du.resolvedId;
            du.requiredRefs = requiredRefs;
            Poco::File(du.folder).createDirectories();
            media.bytesWritten += Write(du.folder + "/seed.xml", DuSeed(du, i, plan));
            // Runs per model, so the two variants of a DU list different file sizes.
            media.bytesWritten += Write(du.folder + "/assemblylist.xml", AssemblyList(i, plan, dice));
            // Depends on the file count alone. Without a library or the setup core the payload
            // still lies in the folder, but no action in the seed refers to it.
            if (plan.payloadFilesPerDu > 0)
            {
                const std::string payload = du.folder + "/payload/" + DuCore(i);
                Poco::File(payload).createDirectories();
                for (int f = 0; f < plan.payloadFilesPerDu; ++f)
                {
                    const std::string name = "file" + std::to_string(f) + ".bin";
                    media.bytesWritten += Write(
                        payload + "/" + name, PayloadContent(DuCore(i) + "/" + name, plan.payloadFileBytes));
                }
            }
            if (!plan.actionLibrary.empty())
            {
                const std::string actions = du.folder + "/actions";
                Poco::File(actions).createDirectories();
                Poco::File library(plan.actionLibrary);
                // The target is a folder, so the copy keeps the library's file name; the size is
                // therefore taken from the source.
                library.copyTo(actions);
                media.bytesWritten += library.getSize();
                // The texts the progress display shows while each action runs.
                Poco::File(actions + "/strings").createDirectories();
                media.bytesWritten += Write(actions + "/strings/en.uitext.xml", ActionTexts(i, plan));
            }
            // The plan lists plain DU indexes, so a DU with two bitnesses gets a variant folder
            // for each. The variant repeats the seed under the same resolved id, and vunitFolder
            // stays empty when no index matches.
            if (std::find(plan.vunitDUs.begin(), plan.vunitDUs.end(), i) != plan.vunitDUs.end())
            {
                media.vunitFolder = baseFolder + "/vunit";
                const std::string variantFolder = media.vunitFolder + "/" + du.resolvedId;
                Poco::File(variantFolder).createDirectories();
                media.bytesWritten += Write(variantFolder + "/seed.xml", DuSeed(du, i, plan, "1"));
                media.bytesWritten += Write(variantFolder + "/patched.txt", du.resolvedId + " variant 1\n");
            }
            media.dus.push_back(du);
            // The reference leaves out the model suffix and names the model in its own attribute,
            // so a DU with two bitnesses adds two references that differ only there.
            featureRefs.push_back("ref=\"" + DuCore(i) + "-1.0-core\" defaultObjectModel=\"" + model + "\"");
        }
    }

    media.productResolvedId = plan.productCoreId + "-1.0-core-nu";
    media.productFolder = media.dunitFolder + "/" + media.productResolvedId;
    Poco::File(media.productFolder).createDirectories();

    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<productSeed>\n"
        << "  <product id=\"" << media.productResolvedId << "\" type=\"" << plan.productType
        << "\" revision=\"1.0.0.0\" defaultObjectModel=\"nu\" productShortName=\"Generated\""
        << " productType=\"" << (plan.patch ? "patch" : "suite")
        << "\" installiverseId=\"gen.installiverse\" schemaVersion=\"4\""
        << " minimumVelmoraVersion=\"1\" sizeInCache=\"65536\">\n"
        << "    <feature id=\"root\" name=\"#feature.root.name#\" display=\"expand\">\n";
    FeatureWriter features{plan, featureRefs, media.instances};
    // At most 4 features stand at the top of this first pass. The "root" feature around them is
    // not counted in plan.features.
    features.WriteLevel(xml, 1, plan.features < 4 ? plan.features : 4, "      ");
    // Whatever the first pass left out hangs directly below the root.
    while (features.nextFeature < plan.features)
        features.WriteLevel(xml, plan.depth, 1, "      ");
    if (plan.setupCore && plan.setupCoreFeature)
    {
        media.instances.push_back("setup");
        xml << "      <feature id=\"setup\" display=\"hidden\">\n"
            << "        <instance id=\"setup\">\n"
            << "          <deploymentUnitRef ref=\"setup.core.prime-4.0-core\" defaultObjectModel=\"nu\"/>\n"
            << "        </instance>\n"
            << "      </feature>\n";
    }
    xml << plan.rootFeatureXml;
    xml << "    </feature>\n  </product>\n"
        << "  <properties>\n"
        // With the setup core its "InstallDir" is the install root; a product's own would
        // make the name ambiguous.
        << (plan.setupCore ? ""
                           : "    <propertyDeclaration id=\"INSTALLDIR\" defaultValue=\"/opt/generated\"/>\n")
        << "    <propertyDeclaration id=\"COMMONDIR\" defaultValue=\"/opt/generated/common\"/>\n"
        << "  </properties>\n"
        << plan.productXml;
    // An empty entry still writes an element, an empty one; only an empty list writes none.
    for (const std::string& sequence : plan.productSequences)
        xml << (sequence.empty() ? "  <productSequence/>\n"
                                 : "  <productSequence>" + sequence + "</productSequence>\n");
    xml << "</productSeed>\n";
    media.bytesWritten += Write(media.productFolder + "/product.seed.xml", xml.str());
    if (!plan.actionLibrary.empty())
    {
        Poco::File(media.productFolder + "/actions").createDirectories();
        // Stripping ".so" and adding it again gives the copy that ending even when the plan's file
        // lacks it, with the stem that the DU seeds use as source name.
        CopyFile(plan.actionLibrary,
                 media.productFolder + "/actions/" + LibraryName(plan.actionLibrary) + ".so", media);
    }

    // Must come after productFolder has been set, because the setup core step also writes the UI
    // texts below it.
    if (plan.setupCore)
        WriteSetupCore(media);
    if (plan.engine)
        WriteEngineFolder(media, plan);
    return media;
}
} // namespace testsupport
