// The reader of response files and "setup.ini": UTF-8 lines of name=value properties.
#pragma once

#include "velmora/main/IPropertyParser.h"
#include "velmora/main/PhaseResult.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class CommandLineOptions;
class IPropertyProvider;
class InstallData;

/// Reads one file of properties. Every line holding "=" is a property: the name is the
/// text before the first "=", the value the rest, nothing trimmed; one carriage return
/// at the line's end is removed; a last line without a line feed counts. Lines without
/// "=" (comments, empty lines, section headers) are skipped. A UTF-8 byte-order mark at
/// the start of the file is skipped too (many editors write one). A later line of the same
/// name replaces an earlier one as the bank compares names.
///
/// Three kinds of line are refused instead of stored, each with a line in the log: a
/// property without a name (Warn), a property whose name begins with "$" (Error: such
/// ids name facts the engine computes; see IsEngineReservedPropertyId), and a property
/// line that is not UTF-8 text (Error, naming the line's number). The caller asks
/// HasInvalidText and HasRefusedEngineProperties and ends the run as an invalid input.
/// Values are never logged.
class ResponseFilePropertyParser final : public IPropertyParser
{
  public:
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
    /// True when parse refused a property line that is not UTF-8 text.
    bool HasInvalidText() const
    {
        return !m_invalidTextLines.empty();
    }
    /// The numbers (from 1) of the property lines parse refused as not UTF-8 text.
    const std::vector<std::size_t>& GetInvalidTextLines() const
    {
        return m_invalidTextLines;
    }
    /// The names parse refused for beginning with "$", in file order.
    const std::vector<std::wstring>& GetRefusedEnginePropertyIds() const
    {
        return m_refusedIds;
    }

  private:
    void ParseLine(const char* line, std::size_t length, std::size_t number);
    /// Logs why the file cannot be read and throws FileNotFoundException.
    [[noreturn]] void ReportUnreadable(const std::string& reason) const;

    std::wstring m_fileName;
    boost::shared_ptr<BasicPropertyBank> m_propertyBank;
    std::vector<std::wstring> m_refusedIds;
    std::vector<std::size_t> m_invalidTextLines;
    /// The name and value of the line being read, kept for their capacity.
    std::wstring m_name;
    std::wstring m_value;
};

/// Reads the response file named by option `r` into properties, or gives them the shared
/// empty provider without that option. Logs Info "Using response file: " and the name.
///
/// A response file that is missing or cannot be read shows "#ResponseFileNotFound#"
/// followed by the name through ShowFatalMessage and ends the run with UnusableInput, and
/// so does a file with a property line that is not UTF-8 text, after its Error line; a
/// file that sets a property whose name begins with "$" ends it with InvalidCommandLine,
/// after its Error line. properties is then left empty. A null run context fails an
/// assertion.
PhaseResult LoadResponseFileProperties(const CommandLineOptions& options,
                                       const boost::shared_ptr<InstallData>& installData,
                                       boost::shared_ptr<IPropertyProvider>& properties);
