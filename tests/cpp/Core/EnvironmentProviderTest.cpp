#include "Core/EnvironmentProvider.h"

#include "TestEnvironmentProvider.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using Core::EnvironmentProviders;
using TestSupport::CountingProvider;
using TestSupport::TokenEnvironment;

namespace {

class RecordingProvider : public Core::EnvironmentProvider {
public:
	RecordingProvider(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
	std::shared_ptr<Core::Environment> GetEnvironment(PyThreadState*) override { return nullptr; }
	void EnterBlockingSection() override { log.push_back("enter " + name); }
	void LeaveBlockingSection() override { log.push_back("leave " + name); }
	std::string name;
	std::vector<std::string>& log;
};

TEST(EnvironmentProviders, NoProviderAnswersEmptyAndSectionsDoNothing) {
	EXPECT_EQ(EnvironmentProviders::GetEnvironment(nullptr), nullptr);
	EnvironmentProviders::EnterBlockingSection();
	EnvironmentProviders::LeaveBlockingSection();
}

TEST(EnvironmentProviders, FirstNonEmptyAnswerInRegistrationOrderWins) {
	auto first = TokenEnvironment(), second = TokenEnvironment();
	CountingProvider silent;
	CountingProvider a(first);
	CountingProvider b(second);
	EXPECT_EQ(EnvironmentProviders::GetEnvironment(nullptr), first);
	a.environment = nullptr;
	EXPECT_EQ(EnvironmentProviders::GetEnvironment(nullptr), second);
}

TEST(EnvironmentProviders, SectionsCallEveryProviderInRegistrationOrder) {
	std::vector<std::string> log;
	RecordingProvider a("a", log), b("b", log);
	EnvironmentProviders::Add(&a);
	EnvironmentProviders::Add(&b);
	{
		Core::BlockingSection outer;
		Core::BlockingSection inner;
	}
	EnvironmentProviders::Remove(&a);
	EnvironmentProviders::Remove(&b);
	EXPECT_EQ(log, (std::vector<std::string>{"enter a", "enter b", "enter a", "enter b", "leave a", "leave b", "leave a",
	                                         "leave b"}));
}

TEST(EnvironmentProviders, AddTwiceRemoveOnceStillConsultsOnce) {
	CountingProvider p; // added once by its constructor
	CountingProvider stranger;
	EnvironmentProviders::Remove(&stranger); // now unknown
	EnvironmentProviders::Remove(&stranger); // not in the list: no change
	EnvironmentProviders::Add(&p);
	EnvironmentProviders::Remove(&p);
	EnvironmentProviders::EnterBlockingSection();
	EnvironmentProviders::LeaveBlockingSection();
	EXPECT_EQ(p.enters, 1);
	EXPECT_EQ(stranger.enters, 0);
	EnvironmentProviders::Add(&stranger); // for its destructor to remove
}

TEST(EnvironmentProviders, SectionIsLeftWhenTheWaitThrows) {
	CountingProvider p;
	try {
		Core::BlockingSection section;
		throw std::runtime_error("wait failed");
	} catch (const std::runtime_error&) {
	}
	EXPECT_EQ(p.enters, 1);
	EXPECT_EQ(p.leaves, 1);
	EXPECT_EQ(p.depth, 0);
}

} // namespace
