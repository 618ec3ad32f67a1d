// A UI layer that follows a script, for the tests of whatever runs product sequences
// (the product sequence executor, the user interface, the driver).
//
//     const auto ui = boost::make_shared<testsupport::ScriptedUILayer>();
//     ui->ReadProperties({L"InstallDir"});
//     ui->Next(L"Welcome").Write(L"InstallDir", L"/opt/app").Select(L"extras", InstallingState::Install);
//     ui->Back(L"License");        // the first showing of License answers back,
//     ui->Next(L"License");        // the second next; later ones answer next too
#pragma once

#include "model/InstallStateTypes.h"
#include "velmora/sequencing/IUILayer.h"

#include <boost/shared_ptr.hpp>
#include <deque>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
/// One dialog the scripted layer was asked to show.
struct ShownDialog
{
    /// "ShowDialog" for an old-style reference, "ShowDialog2" for a new-style one.
    std::wstring overload;
    std::wstring id;
    bool shownByGoingBack = false;
    /// The values of the properties ReadProperties names, read through the dialog's
    /// context before the answer changed anything.
    std::map<std::wstring, std::wstring> values;
};

/// Answers each showing of a dialog with the next answer scripted for its id (exact
/// text); a showing without one answers next and changes nothing. Records Begin, End and
/// every showing.
class ScriptedUILayer final : public IUILayer
{
  public:
    /// What one showing does, in this order: reads the properties, sets the feature
    /// states through the context's feature tree, writes the values through the
    /// context's SetOutput (as a dialog page writes while it is shown), throws the
    /// exception when one is set, then answers the navigation with the outputs (a
    /// property bank; null unless Output was called).
    class Answer
    {
      public:
        explicit Answer(int navigation) : m_navigation(navigation)
        {
        }

        Answer& Write(const std::wstring& id, const std::wstring& value);
        Answer& Output(const std::wstring& id, const std::wstring& value);
        /// A feature found by id (ignoring case); one the tree lacks fails the test.
        Answer& Select(const std::wstring& featureId, InstallingState state);
        Answer& Throw(std::exception_ptr exception);

      private:
        friend class ScriptedUILayer;

        int m_navigation;
        std::vector<std::pair<std::wstring, InstallingState>> m_featureStates;
        std::vector<std::pair<std::wstring, std::wstring>> m_writes;
        bool m_hasOutputs = false;
        std::vector<std::pair<std::wstring, std::wstring>> m_outputs;
        std::exception_ptr m_exception;
    };

    /// The property ids every showing reads through its context, in order.
    ScriptedUILayer& ReadProperties(const std::vector<std::wstring>& ids);

    /// Appends an answer to the dialog's script and returns it for further settings.
    Answer& Next(const std::wstring& dialogId);
    Answer& Back(const std::wstring& dialogId);
    Answer& Cancel(const std::wstring& dialogId);
    /// Any navigation value, the invalid ones included.
    Answer& Reply(const std::wstring& dialogId, int navigation);

    void Begin() override;
    void End() override;
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
                                bool shownByGoingBack) override;
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef>& dialogRef,
                                bool shownByGoingBack) override;

    /// "Begin", "End", and per showing its overload and id, with " back" when shown by
    /// going back ("ShowDialog2 License back"), in order: for comparing whole runs.
    const std::vector<std::wstring>& Events() const
    {
        return m_events;
    }
    const std::vector<ShownDialog>& Shown() const
    {
        return m_shown;
    }
    /// Dialog ids whose scripted answers were not all used.
    std::vector<std::wstring> UnusedAnswers() const;

  private:
    NavigationResult Show(const std::wstring& overload, const std::wstring& dialogId,
                          const boost::shared_ptr<IProductContext>& context, bool shownByGoingBack);

    std::vector<std::wstring> m_propertyIds;
    /// A deque, so that an Answer handed out stays in place while more are added.
    std::map<std::wstring, std::deque<Answer>> m_script;
    std::vector<std::wstring> m_events;
    std::vector<ShownDialog> m_shown;
};
} // namespace testsupport
