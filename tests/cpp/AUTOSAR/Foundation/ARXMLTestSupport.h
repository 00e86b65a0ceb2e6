#pragma once
// An application with the AUTOSAR module, a log capture, files written for one test, and a
// task that records what a load reports.

#include <gtest/gtest.h>

#include "AUTOSAR/Foundation/ARXML.h"
#include "AUTOSAR/Foundation/ARXMLImpl.h"
#include "AUTOSAR/Foundation/LoadARXMLFile.h"
#include "AUTOSAR/Module.h"
#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Core/ResolverCollection.h"
#include "Core/Task.h"
#include "IO/TestFiles.h"
#include "support/LogCapture.h"
#include "support/ResolverMembers.h"

#include <tinyxml2.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ARXMLTest {

// Records every status text and progress value; cancels itself once it has seen
// `cancelAfterStatus`.
class RecordingTask : public Core::TaskInterface {
public:
	std::string Status() const override {
		std::lock_guard lock(mutex);
		return statuses.empty() ? std::string() : statuses.back();
	}
	void SetStatus(const std::string& status) override {
		std::lock_guard lock(mutex);
		statuses.push_back(status);
		if (!cancelAfterStatus.empty() && status == cancelAfterStatus)
			cancelled = true;
	}
	float Progress() const override {
		std::lock_guard lock(mutex);
		return progress.empty() ? 0.0f : progress.back();
	}
	void SetProgress(float value) override {
		std::lock_guard lock(mutex);
		progress.push_back(value);
		indeterminate = false;
	}
	void SetIndeterminate() override {
		std::lock_guard lock(mutex);
		indeterminate = true;
	}
	bool IsIndeterminate() const override {
		std::lock_guard lock(mutex);
		return indeterminate;
	}
	void CheckCancel() const override {
		std::lock_guard lock(mutex);
		if (cancelled)
			throw Cancelled();
	}
	bool Hidden() const override { return false; }
	void SetHidden(bool) override {}
	Core::TaskStatusStream StatusStream() override { return Core::TaskStatusStream(this); }

	mutable std::mutex mutex;
	std::vector<std::string> statuses;
	std::vector<float> progress;
	bool indeterminate = false;
	bool cancelled = false;
	std::string cancelAfterStatus;
};

// The shared test file, or empty when the test data is not there.
inline std::string TestFile(const std::string& name) {
	std::vector<std::filesystem::path> roots;
	if (const char* source = std::getenv("TARQO_SOURCE_DIR"))
		roots.emplace_back(source);
	roots.emplace_back(std::filesystem::path(__FILE__).parent_path() / ".." / ".." / ".." / "..");
	for (const auto& root : roots) {
		auto path = root / ".." / "shared" / "testdata" / "arxml" / name;
		if (std::filesystem::exists(path))
			return path.string();
	}
	return {};
}

// Sets LC_NUMERIC to a locale whose decimal point is a comma (de_DE.UTF-8, made with localedef
// under `scratch` when the system lacks it); false when none can be had. The caller restores
// the previous locale.
inline bool DecimalCommaLocale(const std::filesystem::path& scratch) {
	auto comma = [] { return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && *std::localeconv()->decimal_point == ','; };
	if (comma())
		return true;
	auto locales = scratch / "locales";
	std::filesystem::create_directories(locales);
	std::string command = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
	if (std::system(command.c_str()) != 0)
		return false;
	setenv("LOCPATH", locales.c_str(), 1);
	bool made = comma();
	unsetenv("LOCPATH");
	return made;
}

// A whole file with one package "P" whose ELEMENTS hold the given text.
inline std::string InPackage(const std::string& elements) {
	return "<?xml version=\"1.0\"?><AUTOSAR><AR-PACKAGES><AR-PACKAGE><SHORT-NAME>P</SHORT-NAME><ELEMENTS>" + elements +
	       "</ELEMENTS></AR-PACKAGE></AR-PACKAGES></AUTOSAR>";
}

using testsupport::Member;
using testsupport::MemberIDs;

// The object at a path of member IDs below the document's Packages.
template <typename T = Core::ResolverObject>
std::shared_ptr<T> At(const std::shared_ptr<AUTOSAR::Foundation::ARXML>& document,
                      std::initializer_list<std::string> path) {
	std::shared_ptr<Core::ResolverObject> at = document->Packages();
	for (const auto& id : path)
		at = Member(at, id);
	return std::dynamic_pointer_cast<T>(at);
}

class Fixture : public ::testing::Test {
protected:
	Fixture() {
		app = Core::Application::New();
		app->Initialize(false, "");
	}

	std::shared_ptr<AUTOSAR::Module> Module() {
		return std::dynamic_pointer_cast<AUTOSAR::Module>(app->GetModuleManager()->GetModule("AUTOSAR"));
	}

	// Loads a file on this thread.
	std::shared_ptr<AUTOSAR::Foundation::ARXML> Load(const std::string& path, Core::TaskInterface* task = nullptr,
	                                                 bool serialized = false, bool namespaced = false) {
		return AUTOSAR::Foundation::LoadARXMLFile(app.get(), path, task, serialized, namespaced);
	}
	// Loads a text written to a file named `name`.
	std::shared_ptr<AUTOSAR::Foundation::ARXML> LoadText(const std::string& text, const std::string& name = "f.arxml",
	                                                     Core::TaskInterface* task = nullptr) {
		IOTest::WriteFile(dir / name, text);
		return Load(dir / name, task);
	}
	// The text of the error a load of `text` fails with.
	std::string LoadError(const std::string& text) {
		try {
			LoadText(text);
		} catch (const std::exception& e) {
			return e.what();
		}
		return "(no error)";
	}
	std::string Shared(const std::string& name) {
		auto path = TestFile(name);
		if (path.empty())
			ADD_FAILURE() << name << " is not in the shared test data";
		return path;
	}

	testsupport::LogCapture log;
	IOTest::TempDir dir;
	std::shared_ptr<Core::Application> app;
};

// One processor over one parsed fragment, inside a load of a document "system.arxml" whose
// current package is "P".
class Processor : public Fixture {
protected:
	void Begin(bool namespaced = false) {
		document = std::make_shared<AUTOSAR::Foundation::ARXMLImpl>();
		document->Initialize(app.get(), "system.arxml");
		scope.emplace(*document, xml, "system.arxml", app.get(), nullptr, namespaced);
		package = Core::ResolverOwningCollection::New();
		package->Initialize(app.get(), "P");
		document->Packages()->LinkChild(package);
		document->PushPackage(package);
	}
	const tinyxml2::XMLElement& Parse(const std::string& text) {
		xml->Parse(text.c_str());
		EXPECT_FALSE(xml->Error()) << xml->ErrorStr();
		return *xml->FirstChildElement();
	}
	template <typename P, typename Message>
	auto Run(const std::string& text, Message& message) {
		P processor(document.get(), &message);
		Parse(text).Accept(&processor);
		return processor.Build();
	}

	std::shared_ptr<tinyxml2::XMLDocument> xml =
	    std::make_shared<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
	std::shared_ptr<AUTOSAR::Foundation::ARXMLImpl> document;
	std::optional<AUTOSAR::Foundation::ARXMLImpl::LoadScope> scope;
	std::shared_ptr<Core::ResolverOwningCollection> package;
};

} // namespace ARXMLTest
