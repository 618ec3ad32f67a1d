// DU models built in memory from the engine's own model and seed-element classes, for
// tests that need DUs with required DUs, action declarations and root sequences without
// writing seeds to disk.
//
//     const auto base = DUBuilder(L"base-1.0-core-nu,1")
//                           .DeclaresAction(L"copy", L"files", L"removal")
//                           .Install({Seed::Sequence(L"files", {Seed::Action(L"copy")})})
//                           .Build();
//     const auto app = DUBuilder(L"app-1.0-core-nu,1")
//                          .Requires(L"base-1.0-core")
//                          .Install({Seed::Sequence(L"late", {Seed::Property(L"Done",
//                          L"1")}).After(L"files"),
//                                    Seed::SequenceRef(L"files", {Seed::Action(L"copy")})})
//                          .Build();
//     const auto index = MakeDUIndex({base, app});
#pragma once

#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IDUSeedElement.h"
#include "model/ActivationType.h"
#include "model/DUMapIndex.h"
#include "model/DeploymentUnit.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

class RevisionedID;

namespace testsupport
{
/// One element of a DU's install or uninstall root sequence, made when its DU is built
/// (every element carries its DU as source). A value: the setters return changed copies.
class Seed
{
  public:
    /// An action reference.
    static Seed Action(const std::wstring& id);
    /// A property setting.
    static Seed Property(const std::wstring& id, const std::wstring& value);
    /// A sequence declaration with its children.
    static Seed Sequence(const std::wstring& id, const std::vector<Seed>& children = {});
    /// A reference adding the children to a sequence declared elsewhere.
    static Seed SequenceRef(const std::wstring& refId, const std::vector<Seed>& children = {});
    /// An element made elsewhere, taken as it is (its own source DU included).
    static Seed Prebuilt(const boost::shared_ptr<InstallModel::IDUSeedElement>& element);

    /// For a sequence declaration: the sequence it is scheduled before or after.
    Seed Before(const std::wstring& sequence) const;
    Seed After(const std::wstring& sequence) const;
    /// For an action reference: an argument, and an output mapped to a property (an
    /// empty property leaves it null).
    Seed Arg(const std::wstring& name, const std::wstring& value) const;
    Seed Output(const std::wstring& id, const std::wstring& property = std::wstring()) const;
    /// For an action reference: its own action text.
    Seed ActionText(const std::wstring& text) const;

    boost::shared_ptr<InstallModel::IDUSeedElement> Make(
        const boost::shared_ptr<RevisionedID>& sourceDU) const;

  private:
    enum class Kind
    {
        Action,
        Property,
        Sequence,
        SequenceRef,
        Prebuilt
    };
    Seed(Kind kind, const std::wstring& id);

    Kind m_kind;
    std::wstring m_id;
    std::wstring m_value;
    std::wstring m_before;
    std::wstring m_after;
    std::vector<Seed> m_children;
    std::vector<std::pair<std::wstring, std::wstring>> m_args;
    std::vector<std::pair<std::wstring, std::wstring>> m_outputs;
    std::wstring m_actionText;
    bool m_hasActionText = false;
    boost::shared_ptr<InstallModel::IDUSeedElement> m_prebuilt;
};

/// One action declaration of a DU. Source "actions.so" of type "sharedlib" unless set;
/// every other text is absent (null) unless set, and an empty text given to a setter
/// leaves it absent.
class ActionDecl
{
  public:
    explicit ActionDecl(const std::wstring& id);

    ActionDecl& DefaultSequences(const std::wstring& install, const std::wstring& uninstall);
    ActionDecl& Source(const std::wstring& name, const std::wstring& type);
    ActionDecl& SourceFolder(const std::wstring& folder);
    ActionDecl& EntryPoints(const std::wstring& execute, const std::wstring& rollback = std::wstring(),
                            const std::wstring& cleanup = std::wstring());
    ActionDecl& ActionText(const std::wstring& text);
    ActionDecl& Param(const std::wstring& name, const std::wstring& defaultValue = std::wstring());
    /// An output with its default property; the first call makes the output list present.
    ActionDecl& Output(const std::wstring& id, const std::wstring& defaultProperty = std::wstring());

    boost::shared_ptr<InstallModel::IActionDeclaration> Make(
        const boost::shared_ptr<RevisionedID>& sourceDU) const;

  private:
    std::wstring m_id;
    std::wstring m_install;
    std::wstring m_uninstall;
    std::wstring m_sourceName = L"actions.so";
    std::wstring m_sourceType = L"sharedlib";
    std::wstring m_sourceFolder;
    std::wstring m_execute;
    std::wstring m_rollback;
    std::wstring m_cleanup;
    std::wstring m_actionText;
    std::vector<std::pair<std::wstring, std::wstring>> m_params;
    std::vector<std::pair<std::wstring, std::wstring>> m_outputs;
    bool m_hasOutputs = false;
};

/// A DU model as the DU seed reader would leave it: identity, required DUs, action and
/// property declarations and both root sequences (empty unless given), no
/// prerequisites, empty disk costs. Build may be called more than once; each
/// call makes new objects.
class DUBuilder
{
  public:
    /// The identifier text, parsed as a RevisionedID ("core-version-locale-om,revision").
    explicit DUBuilder(const std::wstring& revisionedId);

    /// A required DU, by RefID text ("core-version-locale"), in order.
    DUBuilder& Requires(const std::wstring& refId, bool trigger = false);
    DUBuilder& Declares(const ActionDecl& action);
    /// Shorthand for an action declaration with only its default sequences.
    DUBuilder& DeclaresAction(const std::wstring& id, const std::wstring& defaultInstall = std::wstring(),
                              const std::wstring& defaultUninstall = std::wstring());
    /// A property declaration of that id (every other attribute absent), in order.
    DUBuilder& DeclaresProperty(const std::wstring& id);
    /// Appends to the install or uninstall root sequence.
    DUBuilder& Install(const std::vector<Seed>& elements);
    DUBuilder& Uninstall(const std::vector<Seed>& elements);
    DUBuilder& Activation(ActivationType activation);
    /// "4" unless set.
    DUBuilder& SchemaVersion(const std::wstring& schemaVersion);

    boost::shared_ptr<InstallModel::DeploymentUnit> Build() const;

  private:
    std::wstring m_id;
    std::vector<std::pair<std::wstring, bool>> m_required;
    std::vector<ActionDecl> m_actions;
    std::vector<std::wstring> m_properties;
    std::vector<Seed> m_install;
    std::vector<Seed> m_uninstall;
    ActivationType m_activation = ActivationType::Default;
    std::wstring m_schemaVersion = L"4";
};

/// A DU index holding the DUs.
boost::shared_ptr<InstallModel::DUMapIndex> MakeDUIndex(
    const std::vector<boost::shared_ptr<InstallModel::DeploymentUnit>>& dus);
} // namespace testsupport
