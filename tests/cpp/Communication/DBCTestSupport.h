#pragma once
// An application, a log capture and loaders for DBC texts and the shared DBC test files.

#include <gtest/gtest.h>

#include "Communication/DBCImpl.h"
#include "Communication/Topology.h"
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ModuleManager.h"
#include "Core/Resolver.h"
#include "Core/ResolverCollection.h"
#include "IO/TestFiles.h"
#include "support/LogCapture.h"
#include "support/ResolverMembers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace DBCTest {

// The shared test file, or empty when the test data is not there.
inline std::string TestFile(const std::string& name) {
	std::vector<std::filesystem::path> roots;
	if (const char* source = std::getenv("TARQO_SOURCE_DIR"))
		roots.emplace_back(source);
	roots.emplace_back(std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "..");
	for (const auto& root : roots) {
		auto path = root / ".." / "shared" / "testdata" / "dbc" / name;
		if (std::filesystem::exists(path))
			return std::filesystem::canonical(path).string();
	}
	return {};
}

using testsupport::Member;
using testsupport::MemberIDs;

class Fixture : public ::testing::Test {
protected:
	Fixture() {
		app = Core::Application::New();
		app->Initialize(false, "");
	}

	// Loads a text as the contents of a file named `name`, on this thread.
	std::shared_ptr<Communication::DBCImpl> LoadText(const std::string& text, const std::string& name = "test.dbc",
	                                                 bool createChannels = false, bool namespaced = false) {
		auto database = std::make_shared<Communication::DBCImpl>();
		database->Initialize(app.get(), name);
		database->LoadText(std::string_view(text), name, app.get(), nullptr, namespaced, createChannels);
		return database;
	}
	std::shared_ptr<Communication::DBCImpl> LoadFile(const std::string& path, bool createChannels = false,
	                                                 bool namespaced = false, Core::TaskInterface* task = nullptr) {
		return std::dynamic_pointer_cast<Communication::DBCImpl>(
		    Communication::DBCImpl::Load(path, app.get(), task, false, namespaced, createChannels));
	}
	std::string Shared(const std::string& name) {
		auto path = TestFile(name);
		if (path.empty())
			ADD_FAILURE() << name << " is not in the shared test data";
		return path;
	}
	// The texts logged under "DBC" at one level.
	std::vector<std::string> Logged(Core::Logger::Level level = Core::Logger::Level::Warning) const {
		std::vector<std::string> texts;
		for (auto& line : log.Tagged("DBC"))
			if (line.level == level)
				texts.push_back(line.message);
		return texts;
	}
	size_t RegisteredObjects() const { return app->GetResolver()->NumberOfRegisteredObjects(); }

	testsupport::LogCapture log;
	IOTest::TempDir dir;
	std::shared_ptr<Core::Application> app;
};

// The object at a path of member IDs below the database's Objects.
template <typename T = Core::ResolverObject>
std::shared_ptr<T> At(const std::shared_ptr<Communication::DBC>& database, std::initializer_list<std::string> path) {
	std::shared_ptr<Core::ResolverObject> at = database->Objects();
	for (const auto& id : path)
		at = Member(at, id);
	return std::dynamic_pointer_cast<T>(at);
}

} // namespace DBCTest
