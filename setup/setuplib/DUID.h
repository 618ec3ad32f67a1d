// Identifiers of deployment units: one text of "-"-joined components (core id,
// version, locale, object model) with the revision after a ",", the one order every
// map and set of identifiers uses, and the comparison of dotted revision numbers.
#pragma once

#include <array>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

/// The identifier order: -1, 0 or 1. The shorter text comes first; texts of equal
/// length compare character by character as unsigned numbers with A-Z folded to a-z.
/// An identity order, not a version order: "x-1.10" sorts after "x-1.9" only because
/// it is longer. Inline because it runs on every step of every identifier map lookup.
/// IdSortKey (IdSortKey.h) is the same order with its deciding facts kept beside each id,
/// for sorting many ids.
inline int CompareIdStrings(const std::wstring& left, const std::wstring& right) noexcept
{
    // Lengths first: most keys differ there, and no folded copies are ever built.
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    const wchar_t* a = left.data();
    const wchar_t* b = right.data();
    const std::size_t size = left.size();
    // Keys of one map share long prefixes (the same DU at other revisions): skip equal
    // blocks with memcmp, which is vectorised, and fold only where the texts differ.
    constexpr std::size_t Block = 16;
    std::size_t i = 0;
    while (i + Block <= size && std::memcmp(a + i, b + i, Block * sizeof(wchar_t)) == 0)
        i += Block;
    for (; i < size; ++i)
    {
        if (a[i] == b[i])
            continue;
        std::uint32_t ca = static_cast<std::uint32_t>(a[i]);
        std::uint32_t cb = static_cast<std::uint32_t>(b[i]);
        if (ca - 'A' <= 'Z' - 'A')
            ca += 'a' - 'A';
        if (cb - 'A' <= 'Z' - 'A')
            cb += 'a' - 'A';
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

/// Base of every DU identifier: holds the identifier text. The identifier classes store
/// the lengths of their components beside it (ComponentDUID) and cut components out of
/// the text by those lengths, so a core id that itself holds "-" is read back whole.
///
/// Identifiers are plain values: copied, assigned and used as map keys. They never
/// throw; bad text is logged at error level and answered with defaults or with the
/// empty identifier (empty text, every accessor giving the empty text).
///
/// There is deliberately no virtual destructor: identifiers are never destroyed
/// through a DUID pointer, so the destructor is protected.
class DUID
{
  public:
    /// The core id component.
    virtual std::wstring CoreID() const = 0;
    /// A copy of the whole identifier text.
    virtual std::wstring w_str() const;
    /// True when the text is empty.
    virtual bool IsEmpty() const;
    /// The version component.
    virtual std::wstring Version() const = 0;
    /// The locale component; the empty text for an identifier that has none.
    virtual std::wstring Locale() const = 0;

    /// The identifier text without a copy (for comparisons and keys).
    const std::wstring& Text() const noexcept
    {
        return m_text;
    }

    /// Reads a base-10 32-bit integer: optional leading white space, an optional sign,
    /// digits, nothing after. Anything else, and any value outside the 32-bit range,
    /// is logged as an error and gives 0.
    static std::int32_t intFromString(const std::wstring& text);

  protected:
    DUID() = default;
    explicit DUID(std::wstring text) : m_text(std::move(text))
    {
    }
    DUID(const DUID&) = default;
    DUID& operator=(const DUID&) = default;
    /// A moved-from identifier is the empty one (ComponentDUID clears its lengths too).
    DUID(DUID&& other) noexcept : m_text(std::move(other.m_text))
    {
        other.m_text.clear();
    }
    DUID& operator=(DUID&& other) noexcept
    {
        if (this != &other)
        {
            m_text = std::move(other.m_text);
            other.m_text.clear();
        }
        return *this;
    }
    ~DUID() = default;

    /// The lengths of an identifier's components but the last, which runs to the end of
    /// the text; all 0 for the empty identifier.
    template <std::size_t N> using ComponentLengths = std::array<std::int32_t, N>;

    std::wstring m_text;
};

/// What the four identifier classes repeat beyond the text: the lengths of their
/// components but the last, emptied with the text when an identifier is moved from; and
/// equality (exact text) and the identifier order against an identifier of the same class.
/// Derived is the identifier class, Components the number of lengths it keeps.
template <class Derived, std::size_t Components> class ComponentDUID : public DUID
{
  public:
    bool operator==(const Derived& other) const noexcept
    {
        return m_text == other.Text();
    }
    bool operator!=(const Derived& other) const noexcept
    {
        return m_text != other.Text();
    }
    /// The identifier order (CompareIdStrings).
    bool operator<(const Derived& other) const noexcept
    {
        return CompareIdStrings(m_text, other.Text()) < 0;
    }

  protected:
    ComponentDUID() = default;
    ComponentDUID(std::wstring text, const ComponentLengths<Components>& lengths)
        : DUID(std::move(text)), m_lengths(lengths)
    {
    }
    ComponentDUID(const ComponentDUID&) = default;
    ComponentDUID& operator=(const ComponentDUID&) = default;
    /// Moves the text; the moved-from identifier is left empty.
    ComponentDUID(ComponentDUID&& other) noexcept : DUID(std::move(other)), m_lengths(other.m_lengths)
    {
        other.m_lengths = {};
    }
    ComponentDUID& operator=(ComponentDUID&& other) noexcept
    {
        if (this != &other)
        {
            DUID::operator=(std::move(other));
            m_lengths = other.m_lengths;
            other.m_lengths = {};
        }
        return *this;
    }
    ~ComponentDUID() = default;

    ComponentLengths<Components> m_lengths{};
};

/// Core id and version: "core-version", ASCII letters lower-cased.
class VersionedID final : public ComponentDUID<VersionedID, 1>
{
  public:
    /// The empty identifier.
    VersionedID();
    /// Built from components; an empty core id gives the empty identifier (logged),
    /// an empty version reads "4.0" (logged).
    VersionedID(const std::wstring& coreId, const std::wstring& version);

    std::wstring CoreID() const override;
    /// Everything after the core id and its hyphen.
    std::wstring Version() const override;
    /// Always the empty text: a VersionedID has no locale.
    std::wstring Locale() const override;

  private:
    friend class ResolvedID;
    friend class RevisionedID;
    VersionedID(std::wstring text, const ComponentLengths<1>& lengths)
        : ComponentDUID(std::move(text), lengths)
    {
    }
};

/// Core id, version and locale: "core-version-locale", ASCII letters lower-cased.
class RefID final : public ComponentDUID<RefID, 2>
{
  public:
    /// The empty identifier.
    RefID();
    /// Built from components; missing version "4.0", missing locale "core" (logged).
    RefID(const std::wstring& coreId, const std::wstring& version, const std::wstring& locale);
    /// Parsed from the right into three components; see the class comment of DUID.
    explicit RefID(const std::wstring& text);

    std::wstring CoreID() const override;
    std::wstring Version() const override;
    /// Everything after core id, version and their hyphens.
    std::wstring Locale() const override;

  private:
    friend class ResolvedID;
    friend class RevisionedID;
    RefID(std::wstring text, const ComponentLengths<2>& lengths) : ComponentDUID(std::move(text), lengths)
    {
    }
};

/// Core id, version, locale and object model suffix: "core-version-locale-om",
/// ASCII letters lower-cased.
class ResolvedID final : public ComponentDUID<ResolvedID, 3>
{
  public:
    /// The empty identifier.
    ResolvedID();
    /// Built from components; missing version "4.0", locale "core", object model "nu".
    ResolvedID(const std::wstring& coreId, const std::wstring& version, const std::wstring& locale,
               const std::wstring& objectModel);
    /// Parsed from the right into four components.
    explicit ResolvedID(const std::wstring& text);
    /// The core id, version and locale of an identifier (a RefID, or any other) with
    /// the given object model suffix, built from components.
    ResolvedID(const DUID& id, const std::wstring& objectModel);
    /// The same for a RefID, taken from its text without cutting it into components.
    ResolvedID(const RefID& id, const std::wstring& objectModel);

    std::wstring CoreID() const override;
    std::wstring Version() const override;
    std::wstring Locale() const override;
    /// Everything after core id, version, locale and their three hyphens.
    std::wstring ObjectModel() const;

    /// Core id, version and locale; the empty RefID when the core id is empty.
    RefID GetRefID() const;
    /// Core id and version; the empty VersionedID when the core id is empty.
    VersionedID ToVersionedID() const;

  private:
    friend class RevisionedID;
    ResolvedID(std::wstring text, const ComponentLengths<3>& lengths)
        : ComponentDUID(std::move(text), lengths)
    {
    }
};

/// Core id, version, locale, object model and revision:
/// "core-version-locale-om,revision". Keeps the case it was given; its ResolvedID and
/// RefID are lower-cased by their own constructors.
class RevisionedID final : public ComponentDUID<RevisionedID, 4>
{
  public:
    /// The empty identifier.
    RevisionedID();
    /// Built from components; missing version "4.0", locale "core", object model "nu",
    /// revision "0" (each logged).
    RevisionedID(const std::wstring& coreId, const std::wstring& version, const std::wstring& locale,
                 const std::wstring& objectModel, const std::wstring& revision);
    /// Parsed from the right into five components; the revision follows the last ",".
    explicit RevisionedID(const std::wstring& text);
    /// The four components of a ResolvedID with the given revision.
    RevisionedID(const ResolvedID& resolvedId, const std::wstring& revision);

    std::wstring CoreID() const override;
    std::wstring Version() const override;
    std::wstring Locale() const override;
    std::wstring ObjectModel() const;
    /// Everything after the comma.
    std::wstring Revision() const;

    /// The identifier without its revision; the empty ResolvedID when the core id is empty.
    ResolvedID GetResolvedID() const;
    /// Core id, version and locale; the empty RefID when the core id is empty.
    RefID GetRefID() const;
    /// Core id and version; the empty VersionedID when the core id is empty.
    VersionedID ToVersionedID() const;
};

/// Less-than of the identifier order for any identifier, and for shared pointers to
/// identifiers (a null pointer comes first). For std::map and std::set keys where the
/// key type's own operator< is not at hand.
struct DUIDLess
{
    bool operator()(const DUID& left, const DUID& right) const noexcept
    {
        return CompareIdStrings(left.Text(), right.Text()) < 0;
    }
    template <class T>
    bool operator()(const boost::shared_ptr<T>& left, const boost::shared_ptr<T>& right) const noexcept
    {
        if (!left || !right)
            return !left && right;
        return CompareIdStrings(left->Text(), right->Text()) < 0;
    }
};

/// Two dotted numbers compared field by field as integers: -1, 0 or 1. A missing or
/// empty field counts as 0 ("1.0" equals "1", "1.9" is before "1.10"); a field that is
/// no number counts as 0 after its error is logged (DUID::intFromString).
int CompareRevisions(const std::wstring& left, const std::wstring& right);

/// The same comparison as CompareRevisions, under the name used for versions.
int CompareVersions(const std::wstring& left, const std::wstring& right);

/// Two whole decimal 32-bit numbers: -1, 0 or 1. A text that is no number, or does not
/// fit 32 bits, counts as 0 silently.
int CompareNumericStrings(const std::wstring& left, const std::wstring& right);

/// The text of the identifier's ResolvedID (the id of a product DU's install entry).
std::wstring GetResolvedIDString(const RevisionedID& id);

/// The same identifier with the locale "core" (the language-neutral sibling). Built
/// from components, so an empty source logs "empty coreID" and gives the empty id.
ResolvedID ToCoreResolvedID(const ResolvedID& id);
RevisionedID MakeCoreRevisionedID(const RevisionedID& id);

/// The same identifier with the given locale, built from components (lower-cased for
/// a ResolvedID; a RevisionedID keeps case).
ResolvedID ResolvedIDWithLocale(const ResolvedID& id, const std::wstring& locale);
RevisionedID RevisionedIDWithLocale(const RevisionedID& id, const std::wstring& locale);
