#include "DissectorTestSupport.h"
#include "support/LogCapture.h"

#include "Dissector/Engine.h"
#include "Dissector/EngineImpl.h"
#include "Dissector/Expression.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using Dissector::Expression;
using Dissector::Hook;
using Dissector::Tag;
using namespace dissectortest;

namespace {

std::shared_ptr<Hook> MakeHook(const std::shared_ptr<Tag>& location, const std::string& condition,
                               const std::shared_ptr<Dissector::Protocol>& protocol) {
	return std::make_shared<Hook>(location, Expression::GenExpression(condition), protocol);
}

// The protocol the engine hands over to at the location, for a run holding the given fields.
Dissector::Protocol* Chosen(const std::shared_ptr<Dissector::Engine>& engine, const Tag& location,
                            std::map<std::string, Core::Numeric> fields = {}) {
	auto run = RunWith({MakeFixed("fields", std::move(fields))}, {}, engine);
	auto* protocol = run->GetHijackingProtocol(location);
	if (protocol)
		run->ProtocolDone(protocol);
	Release(run);
	return protocol;
}

class DissectorHooks : public testing::Test {
protected:
	std::shared_ptr<Dissector::Engine> engine = std::make_shared<Dissector::EngineImpl>();
	std::shared_ptr<Tag> location = Tag::New("test.loc");
	std::shared_ptr<FixedProtocol> a = MakeFixed("proto.a");
	std::shared_ptr<FixedProtocol> b = MakeFixed("proto.b");
};

TEST_F(DissectorHooks, FirstAddedOfTwoHoldingHooksWins) {
	engine->AddHook(MakeHook(location, "1", a));
	engine->AddHook(MakeHook(location, "1", b));
	EXPECT_EQ(Chosen(engine, *location), a.get());
}

TEST_F(DissectorHooks, ConditionsReadTheRun) {
	engine->AddHook(MakeHook(location, "kind == 1", a));
	engine->AddHook(MakeHook(location, "kind == 2", b));
	EXPECT_EQ(Chosen(engine, *location, {{"kind", Core::Numeric(int32_t{2})}}), b.get());
	EXPECT_EQ(Chosen(engine, *location, {{"kind", Core::Numeric(int32_t{1})}}), a.get());
	EXPECT_EQ(Chosen(engine, *location, {{"kind", Core::Numeric(int32_t{3})}}), nullptr);
	EXPECT_EQ(Chosen(engine, *location), nullptr); // an absent field never matches
	EXPECT_EQ(Chosen(engine, *Tag::New("elsewhere")), nullptr);
}

TEST_F(DissectorHooks, AddingTwiceKeepsOneEntryAndRemovalKeepsThePosition) {
	auto first = MakeHook(location, "1", a);
	engine->AddHook(first);
	engine->AddHook(MakeHook(location, "1", b));
	engine->AddHook(first);
	auto* impl = static_cast<Dissector::EngineImpl*>(engine.get());
	ASSERT_EQ(impl->Table()->FindNode(*location)->entries.size(), 2u);

	EXPECT_TRUE(engine->RemoveHook(first));
	EXPECT_EQ(Chosen(engine, *location), b.get());
	EXPECT_EQ(engine->GetProtocol(Tag::New("proto.a")), a); // a removed hook's protocol is still known
	engine->AddHook(first);
	EXPECT_EQ(Chosen(engine, *location), a.get());
	EXPECT_EQ(impl->Table()->FindNode(*location)->entries.size(), 2u);
}

TEST_F(DissectorHooks, RemovingAtAnUnusedLocationThrows) {
	engine->AddHook(MakeHook(location, "1", a));
	EXPECT_TRUE(engine->RemoveHook(MakeHook(location, "1", b))); // never added: nothing changes
	EXPECT_EQ(Chosen(engine, *location), a.get());
	EXPECT_THROW(engine->RemoveHook(MakeHook(Tag::New("never.used"), "1", a)), std::bad_optional_access);
	EXPECT_TRUE(engine->RemoveHook(std::make_shared<Hook>(nullptr, Expression::GenExpression("1"), a)));
}

TEST_F(DissectorHooks, AliasGroups) {
	auto aWithAliasB = Tag::New("loc.a", {"loc.b"});
	auto plainB = Tag::New("loc.b");
	engine->AddHook(MakeHook(aWithAliasB, "1", a));
	engine->AddHook(MakeHook(plainB, "1", b));
	// Both hooks are in the node of loc.b; loc.a's node holds the first only.
	engine->RemoveHook(MakeHook(aWithAliasB, "1", a)); // a different hook object: no change
	auto* impl = static_cast<Dissector::EngineImpl*>(engine.get());
	EXPECT_EQ(impl->Table()->FindNode(*plainB)->entries.size(), 2u);
	EXPECT_EQ(impl->Table()->FindNode(*aWithAliasB)->entries.size(), 1u);
	EXPECT_EQ(Chosen(engine, *plainB), a.get());
	EXPECT_EQ(Chosen(engine, *aWithAliasB), a.get());
	EXPECT_EQ(engine->GetProtocol(Tag::New("other", {"proto.b"})), b);
	EXPECT_EQ(engine->GetProtocol(Tag::New("proto.c")), nullptr);
}

TEST_F(DissectorHooks, HookWithoutProtocolEndsTheChain) {
	engine->AddHook(MakeHook(location, "1", nullptr));
	engine->AddHook(MakeHook(location, "1", a));
	EXPECT_EQ(Chosen(engine, *location), nullptr);
	EXPECT_THROW(engine->AddHook(std::make_shared<Hook>(location, nullptr, a)), std::invalid_argument);
	EXPECT_THROW(engine->AddHook(MakeHook(location, "1 +", a)), std::invalid_argument);
}

TEST_F(DissectorHooks, AProtocolAtItsOwnPayloadIsNotEnteredAgain) {
	testsupport::LogCapture log;
	engine->AddHook(MakeHook(location, "1", a));
	engine->AddHook(MakeHook(a->payload, "1", a));
	auto run = Dissector::Dissecting::New(engine, Core::BytesView());
	Dissector::HandOver(run, *location);
	EXPECT_EQ(a->calls, 1);
	EXPECT_EQ(log.Tagged("Dissector").size(), 1u);
	Release(run);
	EXPECT_EQ(LiveInstances(), 0);
}

TEST_F(DissectorHooks, TheChainIsBounded) {
	testsupport::LogCapture log;
	std::vector<std::shared_ptr<FixedProtocol>> chain;
	auto at = location;
	for (int i = 0; i < 40; ++i) {
		chain.push_back(MakeFixed("chain" + std::to_string(i)));
		engine->AddHook(MakeHook(at, "1", chain.back()));
		at = chain.back()->payload;
	}
	auto run = Dissector::Dissecting::New(engine, Core::BytesView());
	Dissector::HandOver(run, *location);
	auto message = Dissector::Message::New(run);
	EXPECT_EQ(message->RootField()->Children().size(), Dissector::Dissecting::MaxChainDepth);
	// Found through the run's weak references, the first few kept inside the run, the rest beside.
	EXPECT_EQ(message->GetFieldInstance(*Tag::New("chain0"))->FieldRef(), chain[0].get());
	EXPECT_EQ(message->GetFieldInstance(*Tag::New("chain31"))->FieldRef(), chain[31].get());
	EXPECT_FALSE(message->GetFieldInstance(*Tag::New("chain32")));
	EXPECT_EQ(log.Tagged("Dissector").size(), 1u);
	// A protocol that has finished may be chosen again later in the same run.
	auto again = Dissector::Dissecting::New(engine, Core::BytesView());
	auto* first = again->GetHijackingProtocol(*location);
	ASSERT_EQ(first, chain[0].get());
	EXPECT_EQ(again->GetHijackingProtocol(*location), nullptr);
	again->ProtocolDone(first);
	EXPECT_EQ(again->GetHijackingProtocol(*location), chain[0].get());
}

TEST_F(DissectorHooks, RunsWithoutEngineGetNoHooks) {
	engine->AddHook(MakeHook(location, "1", a));
	auto run = Dissector::Dissecting::New(nullptr, Core::BytesView());
	EXPECT_EQ(run->GetHijackingProtocol(*location), nullptr);
	run->AddHook(MakeHook(Tag::New("x.y"), "1", b)); // ignored
	auto withEngine = Dissector::Dissecting::New(engine, Core::BytesView());
	withEngine->AddHook(MakeHook(Tag::New("x.y"), "1", b)); // reaches the engine
	EXPECT_EQ(Chosen(engine, *Tag::New("x.y")), b.get());
	std::weak_ptr<Dissector::Engine> gone = engine;
	engine.reset();
	EXPECT_TRUE(gone.expired());
	EXPECT_EQ(withEngine->GetHijackingProtocol(*location), nullptr);
}

// A protocol that drops the last reference to its engine in the middle of its dissection.
class EngineDropper : public Dissector::FieldImpl<Dissector::Protocol> {
public:
	explicit EngineDropper(std::shared_ptr<Dissector::Engine>& engine)
	    : FieldImpl("dropper", "dropper", "dropper"), engine(engine) {}
	void Dissect(const std::shared_ptr<Dissector::Dissecting>& run) override {
		engine.reset();
		run->AddProtocolInstance(std::make_shared<FixedProtocol::Instance>(MakeFixed(ShortName()), run));
		Dissector::HandOver(run, *Tag::New(LongName() + ".payload"));
	}
	std::shared_ptr<Dissector::Engine>& engine;
};

TEST_F(DissectorHooks, ProtocolsOutliveTheirEngineWhileDissecting) {
	std::weak_ptr<Dissector::Protocol> dropper;
	{
		auto protocol = std::make_shared<EngineDropper>(engine);
		dropper = protocol;
		engine->AddHook(MakeHook(location, "1", protocol));
	}
	auto run = Dissector::Dissecting::New(engine, Core::BytesView());
	Dissector::HandOver(run, *location);
	EXPECT_FALSE(engine);
	EXPECT_EQ(Dissector::Message::New(run)->RootField()->Children().size(), 1u);
	EXPECT_TRUE(dropper.expired()); // released with the run's hold on the table
}

// Hooks change on one thread while others hand over: every run sees a whole table and every
// protocol it is handed lives until it is done.
TEST_F(DissectorHooks, HooksChangeWhileOtherThreadsDissect) {
	engine->AddHook(MakeHook(location, "1", a));
	std::atomic<bool> stop{false};
	std::atomic<long> complete{0};
	std::vector<std::thread> readers;
	for (int t = 0; t < 8; ++t) {
		readers.emplace_back([&] {
			for (int i = 0; i < 3000; ++i) {
				auto run = Dissector::Dissecting::New(engine, Core::BytesView());
				Dissector::HandOver(run, *location);
				auto message = Dissector::Message::New(run);
				if (message->RootField()->Children().size() >= 1)
					++complete;
			}
		});
	}
	std::thread writer([&] {
		// New hooks and protocols at first (the table only grows), then the same ones again.
		std::vector<std::shared_ptr<Hook>> kept;
		for (size_t i = 0; !stop; ++i) {
			std::shared_ptr<Hook> hook;
			if (i < 500) {
				hook = MakeHook(a->payload, "1", MakeFixed("transient" + std::to_string(i)));
				if (i % 100 == 0)
					kept.push_back(hook);
			} else {
				hook = kept[i % kept.size()];
			}
			engine->AddHook(hook);
			engine->RemoveHook(hook);
		}
	});
	for (auto& r : readers)
		r.join();
	stop = true;
	writer.join();
	EXPECT_EQ(complete, 8 * 3000);
}

} // namespace
