// The engine's command line parsed as its main hands it over, for the tests of the
// driver's layer.
#pragma once

#include "properties/IMessageDialogProvider.h"
#include "support/properties/RecordingMessageDialogProvider.h"
#include "velmora/main/CommandLineOptionUtil.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace maintest
{
/// Parses the arguments after a program name; ok tells whether they parsed. A failure
/// is shown through provider.
inline CommandLineOptions Parse(const std::vector<std::wstring>& arguments, bool& ok,
                                const boost::shared_ptr<IMessageDialogProvider>& provider =
                                    boost::make_shared<testsupport::RecordingMessageDialogProvider>())
{
    std::vector<const wchar_t*> argv{L"Velmora"};
    for (const std::wstring& argument : arguments)
        argv.push_back(argument.c_str());
    return ParseCommandLineOptions(static_cast<int>(argv.size()), argv.data(), ok, provider);
}

/// Parses arguments that must parse: a failure fails the test.
inline CommandLineOptions ParseValid(const std::vector<std::wstring>& arguments)
{
    bool ok = false;
    const CommandLineOptions options = Parse(arguments, ok);
    EXPECT_TRUE(ok);
    return options;
}
} // namespace maintest
