// Expansion of UI text templates: string ids enclosed in "#" taken from UI text
// libraries and property ids enclosed in "[" and "]" taken from a property view,
// with the optional trace of every lookup ("loguistrings").
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IPropertyAttributeProvider;
class IPropertyProvider;
class IPropertyResolver;
class IStringLibrary;
class IStringResolver;

/// The record of one lookup, kept for the trace: the value found (before its own
/// expansion), the id (empty in the record standing for a whole text), the library
/// that answered, and the lookups made while expanding the value.
struct FormatStringLogDetails
{
    typedef std::vector<boost::shared_ptr<FormatStringLogDetails>> List;

    FormatStringLogDetails();
    FormatStringLogDetails(const std::wstring& value_, const std::wstring& id_,
                           const std::wstring& libraryName_);

    std::wstring value;
    std::wstring id;
    std::wstring libraryName;
    boost::shared_ptr<List> children; ///< never null
};

/// How one pass of the formatter finds the value behind an id: its delimiters, the
/// characters an id may hold, and what stays in the text for an id not found.
class IParamLookupMechanism
{
  public:
    virtual ~IParamLookupMechanism() = default;

    /// True with the value and the name of the library that holds the id.
    virtual bool lookup(const std::wstring& id, std::wstring& value, std::wstring& libraryName) = 0;
    virtual wchar_t getOpenDelimiter() const = 0;
    virtual wchar_t getCloseDelimiter() const = 0;
    /// What replaces an id that is not found: the token itself, delimiters included.
    virtual std::wstring getNotFoundText(const std::wstring& token) const = 0;
    virtual bool isIdChar(wchar_t c) const = 0;
    /// Whether the value that lookup found for the id must never be written to the log
    /// in the clear. Asked only when the formatter is about to log something taken
    /// from that value.
    virtual bool isHiddenValue(const std::wstring& id) = 0;

  protected:
    IParamLookupMechanism() = default;
    IParamLookupMechanism(const IParamLookupMechanism&) = default;
    IParamLookupMechanism& operator=(const IParamLookupMechanism&) = default;
};

/// "#id#": texts of a UI text library. Ids hold A-Z, a-z, 0-9, ".", "_" and the space.
class StringLookupMechanism final : public IParamLookupMechanism
{
  public:
    explicit StringLookupMechanism(const boost::shared_ptr<IStringLibrary>& library);

    bool lookup(const std::wstring& id, std::wstring& value, std::wstring& libraryName) override;
    wchar_t getOpenDelimiter() const override;
    wchar_t getCloseDelimiter() const override;
    std::wstring getNotFoundText(const std::wstring& token) const override;
    bool isIdChar(wchar_t c) const override;
    /// UI texts are never secret.
    bool isHiddenValue(const std::wstring& id) override;

  private:
    boost::shared_ptr<IStringLibrary> m_library;
};

/// "[id]": property values. Ids hold A-Z, a-z, 0-9, "." and "_", so special ("$")
/// and DU-qualified ("-", "$") ids are never looked up. An id is resolved from the
/// product scope before the provider is asked; without a resolver it is asked for
/// as written. A value counts as hidden unless the attribute provider declares the
/// property not hidden (no provider: every value is hidden).
class PropertyLookupMechanism final : public IParamLookupMechanism
{
  public:
    PropertyLookupMechanism(const boost::shared_ptr<IPropertyProvider>& provider,
                            const boost::shared_ptr<IPropertyResolver>& resolver,
                            const boost::shared_ptr<IPropertyAttributeProvider>& attributes =
                                boost::shared_ptr<IPropertyAttributeProvider>());

    /// The library name of a property is "GlobalProperties".
    bool lookup(const std::wstring& id, std::wstring& value, std::wstring& libraryName) override;
    wchar_t getOpenDelimiter() const override;
    wchar_t getCloseDelimiter() const override;
    std::wstring getNotFoundText(const std::wstring& token) const override;
    bool isIdChar(wchar_t c) const override;
    bool isHiddenValue(const std::wstring& id) override;

  private:
    std::wstring QualifiedId(const std::wstring& id);

    boost::shared_ptr<IPropertyProvider> m_provider;
    boost::shared_ptr<IPropertyResolver> m_resolver;
    boost::shared_ptr<IPropertyAttributeProvider> m_attributes;
};

/// One pass over the text for one mechanism. Each id found is replaced by its value,
/// itself expanded with the budget one lower; a budget below 0 logs "DoBasicFormatString
/// exceeded recursive depth with string: " and returns the text unscanned. An empty id
/// gives the opening delimiter ("##" is "#", "[]" is "["); an unknown id stays as
/// written and is logged; an id broken by a character that ids may not hold is copied
/// unchanged. One record per lookup is appended to details.
///
/// When maskedResult is given it receives the same result with every hidden value
/// (mechanism's isHiddenValue) shown as "********", and the records hold no hidden value
/// nor any lookup made inside one: only then are result and records fit for the trace.
/// Without it the records hold values in the clear. Error lines never show a hidden
/// value or text taken from one.
std::wstring DoBasicFormatString(const std::wstring& text, IParamLookupMechanism& mechanism, int budget,
                                 FormatStringLogDetails::List& details, std::wstring* maskedResult = nullptr);

/// Logs the trace of one pass at Info level: the input, every lookup depth first (the
/// records of one list last first) and the result. Writes nothing unless the trace is on.
void LogFormatStringDetails(const FormatStringLogDetails& root, const std::wstring& result);

/// One "#" pass (budget 5) over the library. A null library logs "Cannot format string
/// using NULL string library." and returns the text unchanged.
std::wstring FormatString(const std::wstring& text, const boost::shared_ptr<IStringLibrary>& library);

/// Three passes, each on the result of the one before: "#" ids (budget 5), "[" ids
/// (budget 1), then "#" ids again, so texts bring in properties and property values
/// bring in texts. The attribute provider only decides which values the trace and the
/// error lines mask; without one every property value is masked there.
std::wstring FormatString(const std::wstring& text, const boost::shared_ptr<IStringLibrary>& library,
                          const boost::shared_ptr<IPropertyProvider>& provider,
                          const boost::shared_ptr<IPropertyResolver>& resolver,
                          const boost::shared_ptr<IPropertyAttributeProvider>& attributes =
                              boost::shared_ptr<IPropertyAttributeProvider>());

/// Switches the trace of UI text lookups on or off for the whole process (the debug
/// flag "loguistrings") and answers the previous setting. Set once at start-up, before
/// any text is resolved.
bool SetUITextDebug(bool flag);
bool GetUITextDebug();

/// The resolver's text for prefix + id when it holds that id, else its text for the
/// id, else the id unchanged (also for a null resolver).
std::wstring TranslateId(const boost::shared_ptr<IStringResolver>& resolver, const std::wstring& prefix,
                         const std::wstring& id);

/// The id of the UI language property: the setup core DU's "SetupUILanguage"
/// ("setup.core.prime-4.0-core$SetupUILanguage").
std::wstring GetSetupUILanguageId();

/// The value of the UI language property in the view; "" when unset or no view.
std::wstring GetSetupUILanguage(const boost::shared_ptr<IPropertyProvider>& provider);
