#include "setuplib/DUID.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"

#include <array>
#include <cstddef>
#include <limits>
#include <vector>

namespace
{
// Component positions, in the order every identifier lists them.
enum Component : std::size_t
{
    CoreIdComponent = 0,
    VersionComponent,
    LocaleComponent,
    ObjectModelComponent,
    RevisionComponent,
    ComponentCount
};

using Components = std::array<std::wstring, ComponentCount>;

const wchar_t* const ComponentNames[ComponentCount] = {L"coreID", L"version", L"locale", L"object model",
                                                       L"revision"};
const wchar_t* const ComponentDefaults[ComponentCount] = {L"", L"4.0", L"core", L"nu", L"0"};

const wchar_t* const CoreLocale = L"core";

void LowerAsciiInPlace(std::wstring& text)
{
    for (wchar_t& c : text)
    {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c + (L'a' - L'A'));
    }
}

std::int32_t LengthOf(const std::wstring& component)
{
    // Lengths are stored as 32-bit numbers; a component this long is not an identifier.
    VELMORA_ASSERT(component.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(component.size());
}

/// Fills defaults into the empty components after the core id, logging each one.
/// Returns false, after logging, when the core id itself is empty.
bool CompleteComponents(const wchar_t* className, Components& components, std::size_t count)
{
    if (components[CoreIdComponent].empty())
    {
        InstallLog::Error(std::wstring(className) + L": empty coreID");
        return false;
    }
    for (std::size_t i = VersionComponent; i < count; ++i)
    {
        if (components[i].empty())
        {
            InstallLog::Error(std::wstring(className) + L": empty " + ComponentNames[i]);
            components[i] = ComponentDefaults[i];
        }
    }
    return true;
}

/// Joins the components: "-" between the first four, "," before the revision.
std::wstring JoinComponents(const Components& components, std::size_t count)
{
    std::wstring text = components[CoreIdComponent];
    for (std::size_t i = VersionComponent; i < count; ++i)
    {
        text += i == RevisionComponent ? L',' : L'-';
        text += components[i];
    }
    return text;
}

/// Completes the first N+1 components and joins them into `text`, recording the lengths
/// of all but the last in `lengths`; an empty core id leaves both empty (logged).
template <std::size_t N>
void BuildIdentifier(const wchar_t* className, Components components, bool lowerCase, std::wstring& text,
                     std::array<std::int32_t, N>& lengths)
{
    if (!CompleteComponents(className, components, N + 1))
        return;
    for (std::size_t i = 0; i < N; ++i)
        lengths[i] = LengthOf(components[i]);
    text = JoinComponents(components, N + 1);
    if (lowerCase)
        LowerAsciiInPlace(text);
}

/// One component of an identifier built by BuildIdentifier, cut out of its text by the
/// lengths before it and one separator after each; the last runs to the end. The
/// empty identifier has only empty components.
template <std::size_t N>
std::wstring ComponentOf(const std::wstring& text, const std::array<std::int32_t, N>& lengths,
                         Component component)
{
    if (lengths[CoreIdComponent] == 0)
        return std::wstring();
    std::size_t offset = component;
    for (std::size_t i = 0; i < component; ++i)
        offset += static_cast<std::size_t>(lengths[i]);
    return text.substr(offset,
                       component < N ? static_cast<std::size_t>(lengths[component]) : std::wstring::npos);
}

/// The identifier made of the first M+1 components of a non-empty identifier built by
/// BuildIdentifier (N lengths): the same text and lengths that building it from those
/// components gives, as they are complete already, without cutting and joining them.
template <std::size_t M, std::size_t N>
std::wstring LeadingComponents(const std::wstring& text, const std::array<std::int32_t, N>& lengths,
                               std::array<std::int32_t, M>& leadingLengths)
{
    static_assert(M < N, "a shorter identifier");
    std::size_t size = M;
    for (std::size_t i = 0; i <= M; ++i)
        size += static_cast<std::size_t>(lengths[i]);
    for (std::size_t i = 0; i < M; ++i)
        leadingLengths[i] = lengths[i];
    std::wstring leading = text.substr(0, size);
    LowerAsciiInPlace(leading);
    return leading;
}

/// Splits identifier text from the right into `count` components. The core id is
/// whatever stands before the leftmost separator found, so it may hold hyphens.
/// Logs the short-id and empty-component messages; leaves an empty core id for the
/// building step to report.
Components ParseFromRight(const wchar_t* className, const std::wstring& text, std::size_t count)
{
    const std::size_t wanted = count - 1;
    std::wstring work = text;
    std::vector<std::size_t> separators; // right to left

    if (count == ComponentCount)
    {
        std::size_t comma = work.rfind(L',');
        if (comma == std::wstring::npos && !work.empty())
        {
            comma = work.size();
            work.push_back(L',');
        }
        if (comma != std::wstring::npos)
            separators.push_back(comma);
    }
    else
    {
        const std::size_t hyphen = work.rfind(L'-');
        if (hyphen != std::wstring::npos)
            separators.push_back(hyphen);
    }
    while (!separators.empty() && separators.size() < wanted && separators.back() > 0)
    {
        const std::size_t hyphen = work.rfind(L'-', separators.back() - 1);
        if (hyphen == std::wstring::npos)
            break;
        separators.push_back(hyphen);
    }

    if (separators.size() < wanted)
        InstallLog::Error(std::wstring(L"Short du id no longer supported for ") + className + L": " + work);

    Components components;
    std::size_t filled = 0;
    std::size_t start = 0;
    for (auto it = separators.rbegin(); it != separators.rend(); ++it)
    {
        components[filled++] = work.substr(start, *it - start);
        start = *it + 1;
    }
    if (start < work.size())
        components[filled] = work.substr(start);
    ++filled;

    // Components beyond the pieces found are simply absent: defaults, silently.
    for (std::size_t i = filled; i < count; ++i)
        components[i] = ComponentDefaults[i];

    if (components[CoreIdComponent].empty())
    {
        for (std::size_t i = VersionComponent; i < count; ++i)
            components[i].clear();
        return components;
    }
    for (std::size_t i = VersionComponent; i < count; ++i)
    {
        if (components[i].empty())
        {
            InstallLog::Error(std::wstring(L"Empty ") + ComponentNames[i] + L" in " + className + L": " +
                              work);
            components[i] = ComponentDefaults[i];
        }
    }
    return components;
}

/// The lengths of all components but the last when the text splits from the right into
/// N+1 components none of which is empty, as ParseFromRight splits it with nothing to
/// log or fill in: joined again they give the text itself, so the identifier is the
/// text and these lengths, without cutting it into components and joining them. False
/// for any other text, which takes ParseFromRight's way. With a revision the last
/// separator is the comma.
template <std::size_t N>
bool SplitsWhole(const std::wstring& text, bool withRevision, std::array<std::int32_t, N>& lengths)
{
    if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    std::array<std::size_t, N> separators{};
    std::size_t end = text.size(); // one past the component left of the last separator found
    for (std::size_t i = N; i-- > 0;)
    {
        const wchar_t separator = withRevision && i == N - 1 ? L',' : L'-';
        const std::size_t at = end == 0 ? std::wstring::npos : text.rfind(separator, end - 1);
        if (at == std::wstring::npos || at + 1 == end)
            return false;
        separators[i] = at;
        end = at;
    }
    if (end == 0)
        return false; // an empty core id
    std::size_t start = 0;
    for (std::size_t i = 0; i < N; ++i)
    {
        lengths[i] = static_cast<std::int32_t>(separators[i] - start);
        start = separators[i] + 1;
    }
    return true;
}

/// One field of a dotted number, the one that starts at `rest`, which then moves past it
/// and its dot (to the end when there is none; at the end the field is empty). An empty
/// field is 0. A field of at most 9 digits, the usual one, is read in place: it is the
/// number DUID::intFromString would read, with nothing to log.
std::int32_t TakeRevisionField(const std::wstring& text, std::size_t& rest)
{
    if (rest >= text.size())
        return 0;
    const std::size_t start = rest;
    const std::size_t dot = text.find(L'.', start);
    const std::size_t end = dot == std::wstring::npos ? text.size() : dot;
    rest = dot == std::wstring::npos ? text.size() : dot + 1;
    if (end == start)
        return 0;
    constexpr std::size_t PlainDigits = 9;
    if (end - start <= PlainDigits)
    {
        std::int32_t value = 0;
        std::size_t i = start;
        for (; i < end && text[i] >= L'0' && text[i] <= L'9'; ++i)
            value = value * 10 + (text[i] - L'0');
        if (i == end)
            return value;
    }
    return DUID::intFromString(text.substr(start, end - start));
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int Sign(std::int64_t difference)
{
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}
} // namespace

// ---------------------------------------------------------------------------
// DUID

std::wstring DUID::w_str() const
{
    return m_text;
}

bool DUID::IsEmpty() const
{
    return m_text.empty();
}

std::int32_t DUID::intFromString(const std::wstring& text)
{
    // Read by hand rather than with strtol: long is 64 bits here, so strtol would accept
    // values that do not fit the 32-bit result. Anything outside the 32-bit range is an
    // over/underflow, as it is where long has 32 bits.
    const std::string narrow = ToUtf8String(text);
    std::size_t pos = 0;
    while (pos < narrow.size() && IsBlank(narrow[pos]))
        ++pos;
    bool negative = false;
    if (pos < narrow.size() && (narrow[pos] == '+' || narrow[pos] == '-'))
    {
        negative = narrow[pos] == '-';
        ++pos;
    }
    const std::size_t digitsStart = pos;
    constexpr std::int64_t limit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t magnitude = 0;
    bool outOfRange = false;
    while (pos < narrow.size() && narrow[pos] >= '0' && narrow[pos] <= '9')
    {
        if (!outOfRange)
        {
            magnitude = magnitude * 10 + (narrow[pos] - '0');
            // Stop accumulating once past the range so the product never overflows.
            outOfRange = magnitude > limit || (magnitude == limit && !negative);
        }
        ++pos;
    }

    if (outOfRange)
    {
        InstallLog::Error(L"DUID::intFromString() : over/underflow in number: " + text);
        return 0;
    }
    if (pos == digitsStart)
    {
        InstallLog::Error(L"DUID::intFromString() : No digits were found in number: " + text);
        return 0;
    }
    if (pos != narrow.size())
    {
        InstallLog::Error(L"DUID::intFromString() : invalid characters in number: " + text);
        return 0;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// ---------------------------------------------------------------------------
// VersionedID

VersionedID::VersionedID() = default;

VersionedID::VersionedID(const std::wstring& coreId, const std::wstring& version)
{
    BuildIdentifier(L"VersionedID", Components{coreId, version}, true, m_text, m_lengths);
}

std::wstring VersionedID::CoreID() const
{
    return ComponentOf(m_text, m_lengths, CoreIdComponent);
}

std::wstring VersionedID::Version() const
{
    return ComponentOf(m_text, m_lengths, VersionComponent);
}

std::wstring VersionedID::Locale() const
{
    return std::wstring();
}

// ---------------------------------------------------------------------------
// RefID

RefID::RefID() = default;

RefID::RefID(const std::wstring& coreId, const std::wstring& version, const std::wstring& locale)
{
    BuildIdentifier(L"RefID", Components{coreId, version, locale}, true, m_text, m_lengths);
}

RefID::RefID(const std::wstring& text)
{
    if (SplitsWhole(text, false, m_lengths))
    {
        m_text = text;
        LowerAsciiInPlace(m_text);
        return;
    }
    BuildIdentifier(L"RefID", ParseFromRight(L"RefID", text, ObjectModelComponent), true, m_text, m_lengths);
}

std::wstring RefID::CoreID() const
{
    return ComponentOf(m_text, m_lengths, CoreIdComponent);
}

std::wstring RefID::Version() const
{
    return ComponentOf(m_text, m_lengths, VersionComponent);
}

std::wstring RefID::Locale() const
{
    return ComponentOf(m_text, m_lengths, LocaleComponent);
}

// ---------------------------------------------------------------------------
// ResolvedID

ResolvedID::ResolvedID() = default;

ResolvedID::ResolvedID(const std::wstring& coreId, const std::wstring& version, const std::wstring& locale,
                       const std::wstring& objectModel)
{
    BuildIdentifier(L"ResolvedID", Components{coreId, version, locale, objectModel}, true, m_text, m_lengths);
}

ResolvedID::ResolvedID(const std::wstring& text)
{
    if (SplitsWhole(text, false, m_lengths))
    {
        m_text = text;
        LowerAsciiInPlace(m_text);
        return;
    }
    BuildIdentifier(L"ResolvedID", ParseFromRight(L"ResolvedID", text, RevisionComponent), true, m_text,
                    m_lengths);
}

ResolvedID::ResolvedID(const DUID& id, const std::wstring& objectModel)
    : ResolvedID(id.CoreID(), id.Version(), id.Locale(), objectModel)
{
}

ResolvedID::ResolvedID(const RefID& id, const std::wstring& objectModel)
{
    // An empty source or suffix goes the logged way of the components.
    if (id.IsEmpty() || objectModel.empty())
    {
        *this = ResolvedID(id.CoreID(), id.Version(), id.Locale(), objectModel);
        return;
    }
    m_lengths = {id.m_lengths[0], id.m_lengths[1],
                 LengthOf(id.Text()) - id.m_lengths[0] - id.m_lengths[1] - 2};
    m_text.reserve(id.Text().size() + 1 + objectModel.size());
    m_text = id.Text();
    m_text += L'-';
    m_text += objectModel;
    LowerAsciiInPlace(m_text);
}

std::wstring ResolvedID::CoreID() const
{
    return ComponentOf(m_text, m_lengths, CoreIdComponent);
}

std::wstring ResolvedID::Version() const
{
    return ComponentOf(m_text, m_lengths, VersionComponent);
}

std::wstring ResolvedID::Locale() const
{
    return ComponentOf(m_text, m_lengths, LocaleComponent);
}

std::wstring ResolvedID::ObjectModel() const
{
    return ComponentOf(m_text, m_lengths, ObjectModelComponent);
}

RefID ResolvedID::GetRefID() const
{
    if (m_text.empty())
        return RefID();
    RefID::ComponentLengths<2> lengths{};
    std::wstring text = LeadingComponents(m_text, m_lengths, lengths);
    return RefID(std::move(text), lengths);
}

VersionedID ResolvedID::ToVersionedID() const
{
    if (m_text.empty())
        return VersionedID();
    VersionedID::ComponentLengths<1> lengths{};
    std::wstring text = LeadingComponents(m_text, m_lengths, lengths);
    return VersionedID(std::move(text), lengths);
}

// ---------------------------------------------------------------------------
// RevisionedID

RevisionedID::RevisionedID() = default;

RevisionedID::RevisionedID(const std::wstring& coreId, const std::wstring& version,
                           const std::wstring& locale, const std::wstring& objectModel,
                           const std::wstring& revision)
{
    // Case is kept: the revisioned id is the one that names folders and manifest rows
    // as they were written.
    BuildIdentifier(L"RevisionedID", Components{coreId, version, locale, objectModel, revision}, false,
                    m_text, m_lengths);
}

RevisionedID::RevisionedID(const std::wstring& text)
{
    if (SplitsWhole(text, true, m_lengths))
    {
        m_text = text;
        return;
    }
    BuildIdentifier(L"RevisionedID", ParseFromRight(L"RevisionedID", text, ComponentCount), false, m_text,
                    m_lengths);
}

RevisionedID::RevisionedID(const ResolvedID& resolvedId, const std::wstring& revision)
{
    // An empty source or revision goes the logged way of the components.
    if (resolvedId.IsEmpty() || revision.empty())
    {
        *this = RevisionedID(resolvedId.CoreID(), resolvedId.Version(), resolvedId.Locale(),
                             resolvedId.ObjectModel(), revision);
        return;
    }
    const std::wstring& resolved = resolvedId.Text();
    m_lengths = {resolvedId.m_lengths[0], resolvedId.m_lengths[1], resolvedId.m_lengths[2],
                 LengthOf(resolved) - resolvedId.m_lengths[0] - resolvedId.m_lengths[1] -
                     resolvedId.m_lengths[2] - 3};
    m_text.reserve(resolved.size() + 1 + revision.size());
    m_text = resolved;
    m_text += L',';
    m_text += revision;
}

std::wstring RevisionedID::CoreID() const
{
    return ComponentOf(m_text, m_lengths, CoreIdComponent);
}

std::wstring RevisionedID::Version() const
{
    return ComponentOf(m_text, m_lengths, VersionComponent);
}

std::wstring RevisionedID::Locale() const
{
    return ComponentOf(m_text, m_lengths, LocaleComponent);
}

std::wstring RevisionedID::ObjectModel() const
{
    return ComponentOf(m_text, m_lengths, ObjectModelComponent);
}

std::wstring RevisionedID::Revision() const
{
    return ComponentOf(m_text, m_lengths, RevisionComponent);
}

ResolvedID RevisionedID::GetResolvedID() const
{
    if (m_text.empty())
        return ResolvedID();
    ResolvedID::ComponentLengths<3> lengths{};
    std::wstring text = LeadingComponents(m_text, m_lengths, lengths);
    return ResolvedID(std::move(text), lengths);
}

RefID RevisionedID::GetRefID() const
{
    if (m_text.empty())
        return RefID();
    RefID::ComponentLengths<2> lengths{};
    std::wstring text = LeadingComponents(m_text, m_lengths, lengths);
    return RefID(std::move(text), lengths);
}

VersionedID RevisionedID::ToVersionedID() const
{
    if (m_text.empty())
        return VersionedID();
    VersionedID::ComponentLengths<1> lengths{};
    std::wstring text = LeadingComponents(m_text, m_lengths, lengths);
    return VersionedID(std::move(text), lengths);
}

// ---------------------------------------------------------------------------
// Free functions

int CompareRevisions(const std::wstring& left, const std::wstring& right)
{
    std::size_t restLeft = 0;
    std::size_t restRight = 0;
    while (restLeft < left.size() || restRight < right.size())
    {
        const std::int32_t a = TakeRevisionField(left, restLeft);
        const std::int32_t b = TakeRevisionField(right, restRight);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

int CompareVersions(const std::wstring& left, const std::wstring& right)
{
    return CompareRevisions(left, right);
}

int CompareNumericStrings(const std::wstring& left, const std::wstring& right)
{
    // A text that is no number, or does not fit 32 bits, is left at 0.
    int a = 0;
    int b = 0;
    PocoWrapper::NumberParser::tryParse(left, a);
    PocoWrapper::NumberParser::tryParse(right, b);
    return Sign(static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
}

std::wstring GetResolvedIDString(const RevisionedID& id)
{
    return id.GetResolvedID().w_str();
}

ResolvedID ToCoreResolvedID(const ResolvedID& id)
{
    return ResolvedID(id.CoreID(), id.Version(), CoreLocale, id.ObjectModel());
}

RevisionedID MakeCoreRevisionedID(const RevisionedID& id)
{
    return RevisionedID(id.CoreID(), id.Version(), CoreLocale, id.ObjectModel(), id.Revision());
}

ResolvedID ResolvedIDWithLocale(const ResolvedID& id, const std::wstring& locale)
{
    return ResolvedID(id.CoreID(), id.Version(), locale, id.ObjectModel());
}

RevisionedID RevisionedIDWithLocale(const RevisionedID& id, const std::wstring& locale)
{
    return RevisionedID(id.CoreID(), id.Version(), locale, id.ObjectModel(), id.Revision());
}
