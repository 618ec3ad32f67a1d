// The reader of response files and "setup.ini": UTF-8 lines of name=value properties.
#pragma once

#include "velmora/main/IPropertyParser.h"
#include "velmora/main/PhaseResult.h"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <string>
#include <vector>

class CommandLineOptions;
class IPropertyProvider;
class InstallData;

/// Reads one file of properties. Every line holding "=" is a property: the name is the
/// text before the first "=", the value the rest, nothing trimmed. A line ends at a line
/// feed, a carriage return and line feed, or a carriage return alone, so no name or value
/// holds a carriage return; a last line without a line end counts. Lines without "="
/// (comments, empty lines, section headers) are skipped. A UTF-8 byte-order mark at the
/// start of the file is skipped too (many editors write one). A later line of the same
/// name replaces an earlier one as the bank compares names.
///
/// Some lines are refused instead of stored, each with a line in the log: a property
/// without a name (Warn), a property whose name begins with "$" (Error: such ids name
/// facts the engine computes; see IsEngineReservedPropertyId), and, each an Error naming
/// the line's number, a property line that is not UTF-8 text, one that holds a byte-order
/// mark (only the file's start may), and any line, with "=" or without, that holds a NUL
/// byte or is longer than MaxLineBytes (its line end not counted): such a file is no text
/// (a disk image, a file a power cut left full of zeros), and the reading stops there. No
/// line is held longer than that bound, so the memory a file takes stays bounded and its
/// time grows with no more than its length. The caller asks HasUnusableLines and
/// HasRefusedEngineProperties and ends the run as an unusable input or an invalid command
/// line. Values are never logged.
class ResponseFilePropertyParser final : public IPropertyParser
{
  public:
    /// The longest line taken, in bytes (1 MiB): far more than any answer a person or the
    /// writer gives, and small enough that a file without line ends (a disk image, a file
    /// of zeros) costs no more memory than that before it is refused.
    static constexpr std::size_t MaxLineBytes = 1024 * 1024;

    /// Throws FileNotFoundException with the file name when no file of that name exists.
    explicit ResponseFilePropertyParser(const std::wstring& fileName);

    /// Reads the whole file (the file seam's open and read). Throws
    /// FileNotFoundException with the file name when it cannot be read: no permission,
    /// a folder or anything else that is not a regular file, a read error.
    void parse() override;
    boost::shared_ptr<BasicPropertyBank> getPropertyBank() override;

    /// True when parse refused a property whose name begins with "$".
    bool HasRefusedEngineProperties() const
    {
        return !m_refusedIds.empty();
    }
    /// True when parse refused a line it cannot take: a property line that is not UTF-8
    /// text or holds a byte-order mark, or any line holding a NUL byte or too long.
    bool HasUnusableLines() const
    {
        return !m_unusableLines.empty();
    }
    /// The numbers (from 1) of the lines parse refused as HasUnusableLines
    /// tells, in file order.
    const std::vector<std::size_t>& GetUnusableLines() const
    {
        return m_unusableLines;
    }
    /// The names parse refused for beginning with "$", in file order.
    const std::vector<std::wstring>& GetRefusedEnginePropertyIds() const
    {
        return m_refusedIds;
    }

  private:
    /// Takes one line (without its line feed); false when the reading must stop there.
    bool ParseLine(const char* line, std::size_t length, std::size_t number);
    /// Logs why the line cannot be used ("Line N of "file" " + why + "; the file cannot
    /// be used.") and records it.
    void RefuseLine(std::size_t number, const std::wstring& why);
    void RefuseLongLine(std::size_t number);
    /// Logs why the file cannot be read and throws FileNotFoundException; where the
    /// error number says the disk failed (Platform::IsDiskFailure), the Poco file
    /// exception of the error instead, which ends the run as a failure.
    [[noreturn]] void ReportUnreadable(const std::string& reason, int error) const;

    std::wstring m_fileName;
    boost::shared_ptr<BasicPropertyBank> m_propertyBank;
    std::vector<std::wstring> m_refusedIds;
    std::vector<std::size_t> m_unusableLines;
    /// The name and value of the line being read, kept for their capacity.
    std::wstring m_name;
    std::wstring m_value;
};

/// Reads the response file named by option `r` into properties, or gives them the shared
/// empty provider without that option. Logs Info "Using response file: " and the name.
///
/// A response file that is missing or cannot be read shows "#ResponseFileNotFound#"
/// followed by the name through ShowFatalMessage and ends the run with UnusableInput, and
/// so does a file with a property line it cannot take (HasUnusableLines), after its Error line; a
/// file that sets a property whose name begins with "$" ends it with InvalidCommandLine,
/// after its Error line. properties is then left empty. A null run context fails an
/// assertion.
PhaseResult LoadResponseFileProperties(const CommandLineOptions& options,
                                       const boost::shared_ptr<InstallData>& installData,
                                       boost::shared_ptr<IPropertyProvider>& properties);
