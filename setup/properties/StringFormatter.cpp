/*
 * Expands ids in UI texts with one scanner, Scan, which takes delimiters, id characters and values
 * from a lookup mechanism and calls itself on each value found. FormatString reaches it through
 * RunPass, once for string ids alone, or three times when properties take part, each pass reading
 * the output of the one before. While the trace is on, a masked text travels beside the real one,
 * so that a hidden value expanded in the second pass stays masked in the trace of the third. The
 * trace switch is process-wide and must hold still during a call, since a tracing pass relies on
 * the masked text of its predecessor.
 */
#include "properties/StringFormatter.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "platform/ServiceSlot.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IPropertyProvider.h"
#include "properties/IPropertyResolver.h"
#include "properties/IStringLibrary.h"
#include "properties/IStringResolver.h"
#include "properties/Property.h"
#include "properties/PropertyDeclarationUtil.h"
#include "properties/PropertyUtil.h"
#include "properties/SetupCoreDU.h"
#include "setuplib/DUID.h"

namespace
{
const wchar_t* const HiddenValueMask = L"********";
const wchar_t* const GlobalPropertiesLibrary = L"GlobalProperties";

// Ids inside texts and values may nest this deep.
constexpr int StringIdDepthBudget = 5;
// The text is scanned at 1 and a property's value at 0, so ids inside a value are still looked up;
// what those yield meets -1 and goes in as it stands.
constexpr int PropertyIdDepthBudget = 1;

/// Off unless the run's debug flags ask for it.
Platform::ServiceSlot<bool>& UITextDebugSlot()
{
    static Platform::ServiceSlot<bool> slot(false);
    return slot;
}

// Plain ranges rather than iswalnum keep the answer independent of the C locale; a letter such as
// "é" ends an id.
bool IsAsciiAlnum(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
}

/// Whether the text being scanned is, or comes from, a hidden value. Asked lazily: the
/// attribute provider is consulted only when something from the text is about to be
/// logged or masked, so plain resolution never pays for it (nor logs what it logs).
class HiddenState
{
  public:
    HiddenState() = default;
    HiddenState(const HiddenState* parent, IParamLookupMechanism* mechanism, const std::wstring& id)
        : m_parent(parent), m_mechanism(mechanism), m_id(id)
    {
    }

    // Hidden is inherited: the chain of parents is asked first, and when one of them is hidden the
    // own id is not asked about. Otherwise the mechanism is asked once and its answer kept.
    bool Get() const
    {
        if (m_parent != nullptr && m_parent->Get())
            return true;
        if (!m_known)
        {
            m_hidden = m_mechanism != nullptr && m_mechanism->isHiddenValue(m_id);
            m_known = true;
        }
        return m_hidden;
    }

  private:
    // Not owned; it points at the state of the enclosing text, which lives in a frame further up
    // the recursion.
    const HiddenState* m_parent = nullptr;
    IParamLookupMechanism* m_mechanism = nullptr;
    std::wstring m_id;
    mutable bool m_known = false;
    mutable bool m_hidden = false;
};

struct ScanContext
{
    IParamLookupMechanism& mechanism;
    bool quiet; ///< no error lines: a second scan made only for the trace
};

std::wstring ShownText(const std::wstring& text, const HiddenState& hidden)
{
    return hidden.Get() ? std::wstring(HiddenValueMask) : text;
}

// Walks the text once, with pending at the first character not copied yet; each branch that copies
// moves pending along, so nothing is lost or copied twice. For "Hi #a#!" with "Bo" behind a, it
// copies "Hi ", expands the token at 3 to 5 and leaves pending at 6, which gives "Hi Bo!".
std::wstring Scan(const std::wstring& text, ScanContext& context, int budget,
                  FormatStringLogDetails::List& details, std::wstring* masked, const HiddenState& hidden)
{
    // This ends texts that refer to each other. With "#a#" whose value is again "#a#", a budget of
    // 5 allows six lookups, at 5 down to 0; the scan at -1 then returns "#a#" as it is.
    if (budget < 0)
    {
        if (!context.quiet)
            InstallLog::Error(L"DoBasicFormatString exceeded recursive depth with string: " +
                              ShownText(text, hidden));
        if (masked != nullptr)
            *masked = ShownText(text, hidden);
        return text;
    }

    IParamLookupMechanism& mechanism = context.mechanism;
    const wchar_t open = mechanism.getOpenDelimiter();
    const wchar_t close = mechanism.getCloseDelimiter();

    std::wstring result;
    std::wstring maskedResult;
    std::size_t pending = 0; // start of the part not yet copied
    bool idOpen = false;
    std::size_t openPos = 0;

    auto appendPiece = [&](const std::wstring& piece, const std::wstring& maskedPiece) {
        result += piece;
        if (masked != nullptr)
            maskedResult += maskedPiece;
    };

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const wchar_t c = text[i];
        if (!idOpen)
        {
            if (c == open)
            {
                const std::wstring before = text.substr(pending, i - pending);
                appendPiece(before, before);
                idOpen = true;
                openPos = i;
                // The opening delimiter stays uncopied until it is known what it starts, so an id
                // still open at the end of the text is copied unchanged with the rest.
                pending = i;
            }
            continue;
        }
        // The closing test must precede isIdChar: a closing delimiter is no id character and would
        // otherwise abandon the id. Where both delimiters are "#", idOpen alone tells which end
        // has been met.
        if (c == close)
        {
            const std::wstring token = text.substr(openPos, i - openPos + 1);
            const std::wstring id = text.substr(openPos + 1, i - openPos - 1);
            if (id.empty())
            {
                const std::wstring delimiter(1, open);
                appendPiece(delimiter, delimiter);
            }
            else
            {
                std::wstring value;
                std::wstring libraryName;
                if (mechanism.lookup(id, value, libraryName))
                {
                    // Links to the state of the text being scanned, so a value found inside a
                    // hidden value is hidden too, whatever the mechanism says of its own id.
                    const HiddenState valueHidden(&hidden, &mechanism, id);
                    // With a masked result asked for, the record is meant for the trace:
                    // it then never holds a hidden value, nor ids read inside one.
                    const bool maskRecord = masked != nullptr && valueHidden.Get();
                    boost::shared_ptr<FormatStringLogDetails> record(new FormatStringLogDetails(
                        maskRecord ? std::wstring(HiddenValueMask) : value, id, libraryName));
                    details.push_back(record);
                    FormatStringLogDetails::List unrecorded;
                    std::wstring maskedValue;
                    const std::wstring expanded =
                        Scan(value, context, budget - 1, maskRecord ? unrecorded : *record->children,
                             masked != nullptr ? &maskedValue : nullptr, valueHidden);
                    appendPiece(expanded, maskedValue);
                }
                else
                {
                    if (!context.quiet)
                        InstallLog::Error(L"Identifier not found in lookup: " + ShownText(token, hidden));
                    const std::wstring notFound = mechanism.getNotFoundText(token);
                    appendPiece(notFound, notFound);
                }
            }
            idOpen = false;
            pending = i + 1;
        }
        else if (!mechanism.isIdChar(c))
        {
            // Not an id after all: the text up to and including this character stays as
            // written, and the character is not taken as an opening delimiter again.
            idOpen = false;
            // In "#a-b#c#" the "-" leaves "#a-" as text and the next "#" opens the id "c"; in
            // "[a[b]" the second "[" ends the attempt and the whole text stays as written.
            const std::wstring abandoned = text.substr(openPos, i - openPos + 1);
            appendPiece(abandoned, abandoned);
            pending = i + 1;
        }
    }
    const std::wstring rest = text.substr(pending);
    appendPiece(rest, rest);

    // A hidden text is replaced as a whole, so even its length and its plain parts stay out of the
    // masked result.
    if (masked != nullptr)
        *masked = hidden.Get() ? std::wstring(HiddenValueMask) : maskedResult;
    return result;
}

std::wstring NestingMark(int level)
{
    std::wstring mark;
    for (int i = 0; i < level; ++i)
        mark += L"----";
    return mark;
}

void LogDetailsList(const FormatStringLogDetails::List& records, int level)
{
    for (auto it = records.rbegin(); it != records.rend(); ++it)
    {
        const FormatStringLogDetails& record = **it;
        InstallLog::Info(PocoWrapper::format(L"UIText: %s id (%s) resolves to '%s' in library %s",
                                             NestingMark(level), record.id, record.value,
                                             record.libraryName));
        LogDetailsList(*record.children, level + 1);
    }
}

/// One pass of FormatString with its trace. maskedInput is the input as the trace may
/// show it; maskedOutput receives the result as the trace may show it.
std::wstring RunPass(const std::wstring& input, const std::wstring& maskedInput,
                     IParamLookupMechanism& mechanism, int budget, std::wstring& maskedOutput)
{
    // Without the trace maskedOutput is left untouched, which suffices because the next pass reads
    // its masked input only while tracing.
    if (!GetUITextDebug())
    {
        FormatStringLogDetails::List details;
        return DoBasicFormatString(input, mechanism, budget, details);
    }

    FormatStringLogDetails root;
    // Equal texts leave nothing to conceal in the input, so one scan serves both result and trace.
    // The first pass takes this path whenever it is traced, as it gets the same text twice.
    if (maskedInput == input)
    {
        root.value = input;
        const std::wstring result =
            DoBasicFormatString(input, mechanism, budget, *root.children, &maskedOutput);
        LogFormatStringDetails(root, maskedOutput);
        return result;
    }

    // The input holds a hidden value: expand it for real without keeping records, and
    // once more from its masked form, quietly, for what the trace shows.
    FormatStringLogDetails::List unrecorded;
    const std::wstring result = DoBasicFormatString(input, mechanism, budget, unrecorded);
    root.value = maskedInput;
    ScanContext quiet{mechanism, true};
    // Ids that came out of a hidden value are behind asterisks here, and "*" is no id character in
    // either mechanism, so they leave no record. The remaining ids are looked up a second time;
    // quiet keeps their error lines from appearing twice.
    Scan(maskedInput, quiet, budget, *root.children, &maskedOutput, HiddenState());
    LogFormatStringDetails(root, maskedOutput);
    return result;
}

bool LogNullLibrary(const boost::shared_ptr<IStringLibrary>& library)
{
    if (library)
        return false;
    InstallLog::Error(L"Cannot format string using NULL string library.");
    return true;
}
} // namespace

FormatStringLogDetails::FormatStringLogDetails() : children(new List)
{
}

FormatStringLogDetails::FormatStringLogDetails(const std::wstring& value_, const std::wstring& id_,
                                               const std::wstring& libraryName_)
    : value(value_), id(id_), libraryName(libraryName_), children(new List)
{
}

StringLookupMechanism::StringLookupMechanism(const boost::shared_ptr<IStringLibrary>& library)
    : m_library(library)
{
}

bool StringLookupMechanism::lookup(const std::wstring& id, std::wstring& value, std::wstring& libraryName)
{
    if (!m_library || !m_library->lookupString(id, value))
        return false;
    libraryName = m_library->getLibraryName(id);
    return true;
}

wchar_t StringLookupMechanism::getOpenDelimiter() const
{
    return L'#';
}

wchar_t StringLookupMechanism::getCloseDelimiter() const
{
    return L'#';
}

std::wstring StringLookupMechanism::getNotFoundText(const std::wstring& token) const
{
    return token;
}

// The space allows ids of several words, but ordinary text can then read as one: in "#1 or #2" the
// scan asks for "1 or " and, when that is unknown, leaves it as written.
bool StringLookupMechanism::isIdChar(wchar_t c) const
{
    return IsAsciiAlnum(c) || c == L'.' || c == L'_' || c == L' ';
}

bool StringLookupMechanism::isHiddenValue(const std::wstring& /*id*/)
{
    return false;
}

PropertyLookupMechanism::PropertyLookupMechanism(
    const boost::shared_ptr<IPropertyProvider>& provider,
    const boost::shared_ptr<IPropertyResolver>& resolver,
    const boost::shared_ptr<IPropertyAttributeProvider>& attributes)
    : m_provider(provider), m_resolver(resolver), m_attributes(attributes)
{
}

// Shared by lookup and isHiddenValue, so that the hidden question is about the very property whose
// value was taken.
std::wstring PropertyLookupMechanism::QualifiedId(const std::wstring& id)
{
    return m_resolver ? m_resolver->ResolveId(id, PropertyUtil::ProductScope) : id;
}

bool PropertyLookupMechanism::lookup(const std::wstring& id, std::wstring& value, std::wstring& libraryName)
{
    if (!m_provider)
        return false;
    // The property is fetched rather than its bare value because null marks absence: one set to an
    // empty text counts as found and its token vanishes, while a missing one keeps "[id]" in the
    // text.
    const boost::shared_ptr<Property> property = m_provider->getProperty(QualifiedId(id));
    if (!property)
        return false;
    value = property->GetValue();
    libraryName = GlobalPropertiesLibrary;
    return true;
}

wchar_t PropertyLookupMechanism::getOpenDelimiter() const
{
    return L'[';
}

wchar_t PropertyLookupMechanism::getCloseDelimiter() const
{
    return L']';
}

std::wstring PropertyLookupMechanism::getNotFoundText(const std::wstring& token) const
{
    return token;
}

bool PropertyLookupMechanism::isIdChar(wchar_t c) const
{
    return IsAsciiAlnum(c) || c == L'.' || c == L'_';
}

bool PropertyLookupMechanism::isHiddenValue(const std::wstring& id)
{
    return PropertyUtil::IsHiddenProperty(QualifiedId(id), m_attributes);
}

std::wstring DoBasicFormatString(const std::wstring& text, IParamLookupMechanism& mechanism, int budget,
                                 FormatStringLogDetails::List& details, std::wstring* maskedResult)
{
    ScanContext context{mechanism, false};
    return Scan(text, context, budget, details, maskedResult, HiddenState());
}

void LogFormatStringDetails(const FormatStringLogDetails& root, const std::wstring& result)
{
    if (!GetUITextDebug())
        return;
    InstallLog::Info(PocoWrapper::format(L"UIText: Translating the string '%s'", root.value));
    LogDetailsList(*root.children, 1);
    InstallLog::Info(PocoWrapper::format(L"UIText: Final translated string: '%s'", result));
}

std::wstring FormatString(const std::wstring& text, const boost::shared_ptr<IStringLibrary>& library)
{
    if (LogNullLibrary(library))
        return text;
    StringLookupMechanism strings(library);
    std::wstring masked;
    return RunPass(text, text, strings, StringIdDepthBudget, masked);
}

std::wstring FormatString(const std::wstring& text, const boost::shared_ptr<IStringLibrary>& library,
                          const boost::shared_ptr<IPropertyProvider>& provider,
                          const boost::shared_ptr<IPropertyResolver>& resolver,
                          const boost::shared_ptr<IPropertyAttributeProvider>& attributes)
{
    if (LogNullLibrary(library))
        return text;
    StringLookupMechanism strings(library);
    PropertyLookupMechanism properties(provider, resolver, attributes);

    std::wstring masked1;
    const std::wstring pass1 = RunPass(text, text, strings, StringIdDepthBudget, masked1);
    std::wstring masked2;
    const std::wstring pass2 = RunPass(pass1, masked1, properties, PropertyIdDepthBudget, masked2);
    std::wstring masked3;
    // The text has been through a "#" pass already, so "##" in the original arrives here as "#"
    // and may open an id; "####" arrives as "##" and ends as "#".
    return RunPass(pass2, masked2, strings, StringIdDepthBudget, masked3);
}

bool SetUITextDebug(bool flag)
{
    return UITextDebugSlot().Set(flag);
}

bool GetUITextDebug()
{
    return UITextDebugSlot().Get();
}

std::wstring TranslateId(const boost::shared_ptr<IStringResolver>& resolver, const std::wstring& prefix,
                         const std::wstring& id)
{
    if (!resolver)
        return id;
    // The prefixed id wins over the bare one. Asking hasString first means that an id unknown in
    // both forms comes back without "#" marks.
    if (resolver->hasString(prefix + id))
        return resolver->resolve(L"#" + prefix + id + L"#");
    if (resolver->hasString(id))
        return resolver->resolve(L"#" + id + L"#");
    return id;
}

std::wstring GetSetupUILanguageId()
{
    return GetSetupCorePropertyId(L"SetupUILanguage");
}

std::wstring GetSetupUILanguage(const boost::shared_ptr<IPropertyProvider>& provider)
{
    if (!provider)
        return std::wstring();
    return provider->getValue(GetSetupUILanguageId());
}
