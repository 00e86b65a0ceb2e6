#pragma once
// A fake application with a Frames module that finds FakeSources and a test communication
// module at "/Communication", for tests of source handles, physical connectors and discovery.

#include "support/FakeSource.h"
#include "support/TestModule.h"

#include "Communication/SourceHandle.h"
#include "Core/ResolverRootObject.h"
#include "morvadelle/tarqo/rpc/Communication/SourceHandle.pb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace SourceTest {

using State = Frames::Source::State;
using Reason = Communication::SourceHandle::NotReadyReason;

class SourceFixture : public ::testing::Test {
protected:
	SourceFixture() {
		app->manager->Put("Frames", frames);
		module->Initialize(app.get(), "Communication");
		app->GetResolver()->Root()->LinkChild(module);
		app->manager->Put("Communication", module);
	}

	// A FakeSource found for "fake:" + name.
	std::shared_ptr<TestSupport::FakeSource> AddSource(const std::string& name,
	                                                   std::vector<std::shared_ptr<Frames::Driver>> drivers,
	                                                   State initial = State::Ready) {
		auto source = std::make_shared<TestSupport::FakeSource>(name, std::move(drivers), initial);
		frames->Add("fake:" + name, source);
		return source;
	}

	// An initialised handle for the description, linked into the module's "Source Handles".
	std::shared_ptr<Communication::SourceHandle> Handle(const std::string& description, const std::string& id = "H",
	                                                    const Core::Serialization::CreationParameters& params =
	                                                        Core::Serialization::CreationParameters::Default()) {
		Communication::SourceHandle::Configuration config;
		config.set_sourcedescription(description);
		auto handle = Communication::SourceHandle::New(config);
		handle->Initialize(app.get(), id, std::nullopt, params);
		module->SourceHandles()->LinkChild(handle);
		return handle;
	}

	std::shared_ptr<TestSupport::FakeApplication> app = TestSupport::FakeApplication::New();
	std::shared_ptr<TestSupport::FakeFramesModule> frames = std::make_shared<TestSupport::FakeFramesModule>();
	std::shared_ptr<TestSupport::TestModule> module = TestSupport::TestModule::New();
};

// The IDs of the children of a collection, sorted.
inline std::vector<std::string> ChildIDs(const std::shared_ptr<Core::ResolverCollection>& collection) {
	std::vector<std::string> ids;
	for (auto& child : collection->Children())
		if (auto object = std::dynamic_pointer_cast<Core::ResolverObject>(child))
			ids.push_back(object->ID());
	std::sort(ids.begin(), ids.end());
	return ids;
}

} // namespace SourceTest
