// The Frames module, its registries, dispatch, locks and built-in table.
#include <gtest/gtest.h>

#include "Core/Application.h"
#include "Core/ModuleCreator.h"
#include "Core/ModuleManager.h"
#include "Frames/BuiltinEntries.h"
#include "Frames/FramesTestSupport.h"
#include "Frames/ModuleImpl.h"
#include "Frames/WritableBufferOpeners.h"

#include <chrono>
#include <future>
#include <thread>

namespace {

using FramesTest::TestBufferOpener;
using FramesTest::TestSourceFinder;

using FramesTest::ErrorOf;

class FramesModule : public ::testing::Test {
protected:
	void SetUp() override {
		app = Core::Application::New();
		app->Initialize(false, "");
		module = std::dynamic_pointer_cast<Frames::ModuleImpl>(app->GetModuleManager()->GetModule("Frames"));
		ASSERT_TRUE(module);
	}
	void TearDown() override {
		module.reset();
		app->Free();
	}

	std::shared_ptr<Core::Application> app;
	std::shared_ptr<Frames::ModuleImpl> module;
};

TEST(FramesModuleCreator, IsInTheCreatorList) {
	ASSERT_NE(Core::ModuleCreators::Frames(), nullptr);
	EXPECT_EQ(Core::ModuleCreators::Frames()->Name(), "Frames");
	std::unique_ptr<Core::Module> made(Core::ModuleCreators::Frames()->Create());
	ASSERT_TRUE(made);
	EXPECT_TRUE(Core::ModuleClasses::Frames(*made));
	auto* frames = dynamic_cast<Frames::ModuleImpl*>(made.get());
	ASSERT_NE(frames, nullptr);
	EXPECT_TRUE(frames->BufferOpeners().empty());
	EXPECT_TRUE(frames->WritableBufferOpeners().empty());
	EXPECT_TRUE(frames->SourceFinders().empty());
}

// The built-in table holds the nine registrations in their fixed order.
TEST(FramesModuleBuiltins, TableHoldsTheFixedOrder) {
	std::vector<std::pair<std::string, std::string>> rows;
	for (std::size_t i = 0; i < Frames::Builtin::RowCount; ++i)
		rows.emplace_back(Frames::Builtin::Rows[i].className, Frames::Builtin::Rows[i].id);
	const std::vector<std::pair<std::string, std::string>> fixed{
	    {"PCAPBufferOpener", "PCAPBufferOpener"},
	    {"PCAPNGBufferOpener", "PCAPNGBufferOpener"},
	    {"ASCBufferOpener", "ASCBufferOpener"},
	    {"QMBBufferOpener", "QMBBufferOpener"},
	    {"QMBWritableBufferOpener", "QMBWritableBufferOpener"},
	    {"MDFWritableBufferOpener", "MDFWritableBufferOpener"},
	    {"breltoSourceFinder", "breltoFinder"},
	    {"PCAPSourceFinder", "PCAPFinder"},
	    {"BufferSourceFinder", "BufferSourceFinder"},
	};
	EXPECT_EQ(rows, fixed);
	using K = Frames::Builtin::Kind;
	const std::vector<K> kinds{K::BufferOpener,         K::BufferOpener, K::BufferOpener, K::BufferOpener,
	                           K::WritableBufferOpener, K::WritableBufferOpener, K::SourceFinder, K::SourceFinder,
	                           K::FileSourceFinder};
	for (std::size_t i = 0; i < kinds.size(); ++i)
		EXPECT_EQ(Frames::Builtin::Rows[i].kind, kinds[i]) << rows[i].first;
}

// Every row whose class is part of the program is registered, initialised with its ID and
// linked under the module, in table order.
TEST_F(FramesModule, RegistersTheBuiltInRowsInOrder) {
	std::vector<std::string> expectedOpeners, expectedWritable, expectedFinders;
	for (std::size_t i = 0; i < Frames::Builtin::RowCount; ++i) {
		const auto& row = Frames::Builtin::Rows[i];
		if (!row.make(*module))
			continue;
		switch (row.kind) {
		case Frames::Builtin::Kind::BufferOpener:
			expectedOpeners.push_back(row.id);
			break;
		case Frames::Builtin::Kind::WritableBufferOpener:
			expectedWritable.push_back(row.id);
			break;
		default:
			expectedFinders.push_back(row.id);
		}
	}
	auto ids = [](const auto& list) {
		std::vector<std::string> out;
		for (const auto& entry : list)
			out.push_back(entry->ID());
		return out;
	};
	EXPECT_EQ(ids(module->BufferOpeners()), expectedOpeners);
	EXPECT_EQ(ids(module->WritableBufferOpeners()), expectedWritable);
	EXPECT_EQ(ids(module->SourceFinders()), expectedFinders);
	// The two writable openers are the module's own: always there, QMB first.
	auto writable = module->WritableBufferOpeners();
	ASSERT_GE(writable.size(), 2u);
	EXPECT_EQ(writable[0]->ID(), "QMBWritableBufferOpener");
	EXPECT_EQ(writable[0]->TypeString(), "QMB");
	EXPECT_EQ(writable[1]->ID(), "MDFWritableBufferOpener");
	EXPECT_EQ(writable[1]->TypeString(), "MDF");
	EXPECT_EQ(writable[0]->GetTypeInfo(), typeid(Frames::WritableBufferOpener));
	EXPECT_TRUE(module->HasChildWithID("QMBWritableBufferOpener"));
	EXPECT_TRUE(module->HasChildWithID("MDFWritableBufferOpener"));
	EXPECT_EQ(module->GetTypeInfo(), typeid(Frames::Module));
	EXPECT_EQ(module->ID(), "Frames");
	EXPECT_TRUE(std::holds_alternative<std::monostate>(module->Serialize()));
}

TEST_F(FramesModule, OpensBuffersByPath) {
	EXPECT_EQ(ErrorOf([&] { module->OpenBuffer("x.txt"); }), "No way to open x.txt");
	EXPECT_FALSE(module->CanOpenBuffer("x.txt"));
	auto xyz = std::make_shared<TestBufferOpener>(".xyz");
	module->AddBufferOpener(xyz);
	EXPECT_TRUE(module->CanOpenBuffer("a.xyz"));
	auto task = module->OpenBuffer("a.xyz");
	ASSERT_TRUE(task);
	auto buffer = task->Execute();
	EXPECT_EQ(buffer->FileName(), "a.xyz");
	// Registration order is query order: the earlier opener answers first.
	auto second = std::make_shared<TestBufferOpener>(".xyz", "SECOND");
	module->AddBufferOpener(second);
	module->OpenBuffer("b.xyz");
	EXPECT_EQ(second->asked.load(), 0);
	EXPECT_THROW(xyz->ExpectInitialized(), Core::ResolverObject::UninitializedException); // added entries are not initialised
}

TEST_F(FramesModule, ChoosesWritersByExtension) {
	for (const char* path : {"a.MF4", "a.mf4", "a.mdf", "a.MDF", "a.qmb", "a.QMB", "user:/dir/a.mf4"})
		EXPECT_TRUE(module->CanWriteBuffer(path)) << path;
	for (const char* path : {"a.pcap", "a", "a.mf4.gz", "", "a.", "setup:/x.mf4"})
		EXPECT_FALSE(module->CanWriteBuffer(path)) << path;
	EXPECT_EQ(ErrorOf([&] { module->OpenWritableBuffer("a.pcap"); }), "No way to write a.pcap");
	auto writable = module->WritableBufferOpeners();
	ASSERT_GE(writable.size(), 2u);
	EXPECT_TRUE(writable[0]->CanWrite("a.qmb"));
	EXPECT_FALSE(writable[0]->CanWrite("a.mf4"));
	EXPECT_TRUE(writable[1]->CanWrite("a.mf4"));
	EXPECT_FALSE(writable[1]->CanWrite("a.qmb"));
	module->AddWritableBufferOpener(std::make_shared<FramesTest::TestWritableBufferOpener>(".tst"));
	auto written = module->OpenWritableBuffer("out.tst");
	ASSERT_TRUE(written);
	EXPECT_EQ(written->FileName(), "out.tst");
}

TEST_F(FramesModule, FindsSourcesWithEveryHandlingFinder) {
	auto before = module->DiscoverAllSources().size();
	auto first = std::make_shared<TestSourceFinder>("dev");
	auto second = std::make_shared<TestSourceFinder>("d");
	first->discovered.push_back(std::make_shared<FramesTest::TestSource>("one"));
	module->AddSourceFinder(first);
	module->AddSourceFinder(second);
	auto found = module->FindSourceByDescription("dev 1");
	ASSERT_EQ(found.size(), 2u);
	EXPECT_EQ(found[0]->Description(), "dev:dev 1");
	EXPECT_EQ(found[1]->Description(), "d:dev 1");
	EXPECT_EQ(module->FindSourceByDescription("x").size(), 0u);
	auto discovered = module->DiscoverAllSources();
	ASSERT_EQ(discovered.size(), before + 1);
	EXPECT_EQ(discovered.back()->Description(), "one");
}

TEST_F(FramesModule, SecondInitializeChangesNothing) {
	module->AddBufferOpener(std::make_shared<TestBufferOpener>(".xyz"));
	const auto openers = module->BufferOpeners();
	const auto writable = module->WritableBufferOpeners();
	const auto finders = module->SourceFinders();
	EXPECT_THROW(module->Initialize(app.get(), "Frames"), Core::ResolverObject::AlreadyInitializedException);
	EXPECT_EQ(module->BufferOpeners(), openers);
	EXPECT_EQ(module->WritableBufferOpeners(), writable);
	EXPECT_EQ(module->SourceFinders(), finders);
}

// A finder may use the buffer-opener registry while the module holds the source-finder lock
// (the file finder's snapshot does): lock order source finders, then buffer openers.
TEST_F(FramesModule, FindersMayReadTheOpeners) {
	class SnapshotFinder final : public Frames::SourceFinder {
	public:
		explicit SnapshotFinder(std::function<std::vector<std::shared_ptr<Frames::BufferOpener>>()> openers)
		    : openers(std::move(openers)) {}
		std::vector<std::shared_ptr<Frames::Source>> Discover() override { return {}; }
		bool IsHandlerFor(const std::string& description) override {
			for (const auto& opener : openers())
				if (opener->CanOpen(description))
					return true;
			return false;
		}
		std::vector<std::shared_ptr<Frames::Source>> Find(const std::string& description) override {
			return {std::make_shared<FramesTest::TestSource>(description + " BufferSource")};
		}

	private:
		std::function<std::vector<std::shared_ptr<Frames::BufferOpener>>()> openers;
	};
	module->AddSourceFinder(std::make_shared<SnapshotFinder>(module->BufferOpenerSnapshotFunction()));
	EXPECT_TRUE(module->FindSourceByDescription("c.xyz").empty());
	module->AddBufferOpener(std::make_shared<TestBufferOpener>(".xyz"));
	// The module's own file finder answers first, then the test's.
	auto found = module->FindSourceByDescription("c.xyz");
	ASSERT_EQ(found.size(), 2u);
	EXPECT_EQ(found[0]->Description(), "c.xyz");
	EXPECT_EQ(found[1]->Description(), "c.xyz BufferSource");
}

// Open runs after the lock is released: a slow open does not block other callers; an opener's
// exception passes through and leaves the lock free.
TEST_F(FramesModule, OpenRunsOutsideTheLock) {
	class SlowOpener final : public Frames::BufferOpener {
	public:
		std::string TypeString() const override { return "SLOW"; }
		bool CanOpen(std::string_view path) const override {
			if (path == "throw.slow")
				throw std::runtime_error("opener failed");
			return path.ends_with(".slow");
		}
		std::shared_ptr<Core::Task<std::shared_ptr<Frames::Buffer>>> Open(std::string_view) const override {
			release.get_future().wait_for(std::chrono::seconds(10));
			return nullptr;
		}
		mutable std::promise<void> release;
	};
	auto slow = std::make_shared<SlowOpener>();
	module->AddBufferOpener(slow);
	auto opening = std::async(std::launch::async, [&] { module->OpenBuffer("a.slow"); });
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	auto other = std::async(std::launch::async, [&] { return module->CanOpenBuffer("x.slow"); });
	ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
	EXPECT_TRUE(other.get());
	slow->release.set_value();
	opening.get();
	EXPECT_EQ(ErrorOf([&] { module->CanOpenBuffer("throw.slow"); }), "opener failed");
	EXPECT_TRUE(module->CanOpenBuffer("y.slow"));
}

// Many threads add and ask at once, finders reading the openers meanwhile: every answer is
// whole, nothing deadlocks (and, under ThreadSanitizer, nothing races).
TEST_F(FramesModule, ServesManyThreadsAtOnce) {
	module->AddSourceFinder(std::make_shared<TestSourceFinder>("dev"));
	auto snapshot = module->BufferOpenerSnapshotFunction();
	std::atomic<int> wrong{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 6; ++t)
		threads.emplace_back([&, t] {
			for (int i = 0; i < 200; ++i) {
				const std::string suffix = "." + std::to_string(t) + "x" + std::to_string(i);
				module->AddBufferOpener(std::make_shared<TestBufferOpener>(suffix));
				if (!module->CanOpenBuffer("a" + suffix))
					++wrong;
				// The test finder's source and the file finder's (its opener accepts the text).
				if (module->FindSourceByDescription("dev " + suffix).size() != 2)
					++wrong;
				if (snapshot().empty())
					++wrong;
				(void)module->CanWriteBuffer("a" + suffix);
			}
		});
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(wrong.load(), 0);
}

TEST(FramesModuleWithoutApplication, RefusesQuietly) {
	Frames::QMBWritableBufferOpener opener;
	EXPECT_FALSE(opener.CanWrite("a.qmb")); // not initialised: no application, so no IO module
	EXPECT_FALSE(Frames::PathHasExtension(nullptr, "a.qmb", std::array<std::string_view, 1>{".QMB"}));
}

} // namespace
