#include "platform/ProcessRunner.h"

#include "platform/InstallLog.h"
#include "platform/ServiceSlot.h"

#include <Poco/Exception.h>
#include <Poco/Process.h>
#include <boost/make_shared.hpp>
#include <csignal>

namespace
{
class PocoProcessRunner final : public IProcessRunner
{
  public:
    int RunAndWait(const std::string& program, const std::vector<std::string>& arguments) override
    {
        // Ignored dispositions survive exec, so a child started after an earlier
        // launch would ignore interrupts too. Restore the default around the start.
        const bool intIgnored = RestoreDefaultIfIgnored(SIGINT);
        const bool termIgnored = RestoreDefaultIfIgnored(SIGTERM);
        try
        {
            Poco::ProcessHandle handle = Poco::Process::launch(program, arguments);
            IgnoreInterrupts();
            return handle.wait();
        }
        catch (const Poco::Exception& exception)
        {
            if (intIgnored)
                std::signal(SIGINT, SIG_IGN);
            if (termIgnored)
                std::signal(SIGTERM, SIG_IGN);
            InstallLog::Error("Could not start process " + program + ": " + exception.displayText());
            return -1;
        }
    }

  private:
    static bool RestoreDefaultIfIgnored(int signalNumber)
    {
        struct sigaction current = {};
        if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler != SIG_IGN)
            return false;
        std::signal(signalNumber, SIG_DFL);
        return true;
    }

    static void IgnoreInterrupts()
    {
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGTERM, SIG_IGN);
    }
};

Platform::ServiceSlot<boost::shared_ptr<IProcessRunner>>& RunnerSlot()
{
    static Platform::ServiceSlot<boost::shared_ptr<IProcessRunner>> slot(
        boost::make_shared<PocoProcessRunner>());
    return slot;
}
} // namespace

boost::shared_ptr<IProcessRunner> GetProcessRunner()
{
    return RunnerSlot().Get();
}

boost::shared_ptr<IProcessRunner> SetProcessRunner(const boost::shared_ptr<IProcessRunner>& runner)
{
    return RunnerSlot().Set(runner);
}
