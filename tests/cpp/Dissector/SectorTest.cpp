// The run time of structured protocols: sectors, their visits and the protocol instance.

#include "Dissector/Dissecting.h"
#include "Dissector/Expression.h"
#include "Dissector/FieldDefinition.h"
#include "Dissector/StructuredProtocol.h"

#include <gtest/gtest.h>

using namespace Dissector;

namespace {

std::shared_ptr<FieldDefinitionImpl> Leaf(const std::string& tag, const std::string& length,
                                          const std::vector<std::string>& aliases = {}) {
	auto field = std::dynamic_pointer_cast<FieldDefinitionImpl>(FieldDefinitionFactory().GenIntegerFieldDefinition({}));
	field->SetTag(tag, aliases);
	field->SetLength(Expression::GenExpression(length));
	return field;
}

// A group of one 8-bit field that repeats by the loop type; its own length is the fill region.
std::shared_ptr<FieldDefinitionImpl> Repeating(FieldDefinition::LoopType type, const std::string& lengthOrCount) {
	auto child = Leaf("r.x", "8");
	auto group = std::dynamic_pointer_cast<FieldDefinitionImpl>(FieldDefinitionFactory().GenGroupFieldDefinition({child}));
	group->SetTag("r", {});
	group->SetLoopType(type);
	if (type == FieldDefinition::LoopType::Fill)
		group->SetLength(Expression::GenExpression(lengthOrCount));
	else
		group->SetLoop(Expression::GenExpression(lengthOrCount));
	return group;
}

struct Walk {
	std::shared_ptr<Sector> loop = std::make_shared<Sector>();
	std::shared_ptr<Sector> after = std::make_shared<Sector>();
	std::shared_ptr<Dissecting> run;
	std::shared_ptr<StructuredInstance> instance;

	Walk(const std::shared_ptr<FieldDefinitionImpl>& head, uint64_t startBit) {
		loop->AddField(head, Core::Numeric(uint64_t{0}));
		for (const auto& child : head->GetChildren())
			loop->AddField(child, Core::Numeric(uint64_t{0}));
		after->AddField(Leaf("after", "8"), Core::Numeric(uint64_t{0}));
		loop->SetNext(loop.get());
		loop->SetLoopExit(after.get());
		run = Dissecting::New(nullptr, Core::BytesView::Owning(std::vector<uint8_t>(16, 0)));
		run->SetCurrentBit(Core::Numeric(startBit));
		instance = std::make_shared<StructuredInstance>(run->CurrentBit(), head, run);
	}
	// Steps while the loop sector comes back; the sector that ended it.
	Sector* Run() {
		Sector* next = loop.get();
		for (int guard = 0; next == loop.get() && guard < 100; ++guard)
			next = Step(*loop, *instance, run);
		return next;
	}
	size_t Kept() const { return instance->sectors.size() - (instance->lastSectorProvisional ? 1 : 0); }
	uint64_t Cursor() const { return run->CurrentBit().To<uint64_t>(); }
	~Walk() { run->TakeProtocolInstances(); }
};

} // namespace

TEST(Sector, StaticSizeIsTheFurthestEnd) {
	Sector sector;
	sector.AddField(Leaf("a", "8"), Core::Numeric(uint64_t{0}));
	sector.AddField(Leaf("b", "16"), Core::Numeric(uint64_t{8}));
	EXPECT_EQ(sector.StaticSize().To<uint64_t>(), 24u);
	sector.AddField(Leaf("c", "4"), Core::Numeric(uint64_t{0}));
	EXPECT_EQ(sector.StaticSize().To<uint64_t>(), 24u);
	auto dynamic = Leaf("d", "x.y * 8");
	sector.AddField(dynamic, Core::Numeric(uint64_t{24}));
	auto run = Dissecting::New(nullptr, Core::BytesView::Owning({1}));
	EXPECT_FALSE(sector.Size(*run)); // x.y has no value
}

TEST(Sector, TagsAndAliases) {
	Sector sector;
	auto first = Leaf("a", "8", {"b"});
	auto second = Leaf("b", "8");
	sector.AddField(first, Core::Numeric(uint64_t{0}));
	sector.AddField(second, Core::Numeric(uint64_t{8}));
	EXPECT_EQ(sector.FindTag(*Tag::New("a")), nullptr);
	ASSERT_NE(sector.FindTag(*Tag::New("b")), nullptr);
	EXPECT_EQ(sector.FindTag(*Tag::New("b"))->field, second);

	Sector other;
	auto kept = Leaf("a", "8");
	auto later = Leaf("c", "8", {"a"});
	other.AddField(kept, Core::Numeric(uint64_t{0}));
	other.AddField(later, Core::Numeric(uint64_t{8}));
	EXPECT_EQ(other.FindTag(*Tag::New("a"))->field, kept);
	EXPECT_EQ(other.FindTag(*Tag::New("c"))->field, later);
}

TEST(FieldNameIndex, EachNameAloneSectorBySector) {
	auto first = std::make_shared<Sector>();
	auto second = std::make_shared<Sector>();
	auto x = Leaf("x", "8", {"y"});
	auto y = Leaf("y", "8");
	first->AddField(x, Core::Numeric(uint64_t{0}));
	second->AddField(y, Core::Numeric(uint64_t{0}));
	FieldNameIndex index({first, second});
	// "x" stands in the first sector only, though its field's alias names a field of the second.
	const auto* slots = index.Find(*Tag::New("x"));
	ASSERT_TRUE(slots);
	ASSERT_EQ(slots->size(), 2u);
	EXPECT_EQ((*slots)[0]->field, x);
	EXPECT_EQ((*slots)[1], nullptr);
	slots = index.Find(*Tag::New("y"));
	ASSERT_TRUE(slots);
	EXPECT_EQ((*slots)[0]->field, x);
	EXPECT_EQ((*slots)[1]->field, y);
	EXPECT_FALSE(index.Find(*Tag::New("z")));
}

TEST(SectorInstance, LengthsAndPositions) {
	auto sector = std::make_shared<Sector>();
	sector->AddField(Leaf("a", "8"), Core::Numeric(uint64_t{0}));
	sector->AddField(Leaf("f", "16"), Core::Numeric(uint64_t{8}));
	auto run = Dissecting::New(nullptr, Core::BytesView::Owning(std::vector<uint8_t>(16, 0)));
	SectorInstance visit(Core::Numeric(uint64_t{100}), Core::Numeric(uint64_t{24}), sector, *run);
	using V = Expression::Token::VariableType;
	auto f = Tag::New("f");
	EXPECT_EQ(visit.GetVariable(*f, V::Start, *run)->To<uint64_t>(), 108u);
	EXPECT_EQ(visit.GetVariable(*f, V::Length, *run)->To<uint64_t>(), 16u);
	EXPECT_EQ(visit.GetVariable(*f, V::End, *run)->To<uint64_t>(), 124u);
	EXPECT_FALSE(visit.GetVariable(*Tag::New("zz"), V::Start, *run));
	EXPECT_EQ(visit.End()->To<uint64_t>(), 124u);

	visit.StoreLength(*Tag::New("a", {"b"}), Core::Numeric(5));
	visit.StoreLength(*Tag::New("b"), Core::Numeric(7));
	EXPECT_FALSE(visit.FindLength(*Tag::New("a")));
	EXPECT_EQ(visit.FindLength(*Tag::New("b"))->To<uint64_t>(), 7u);
}

TEST(SectorWalk, FillKeepsWhatFitsTheRegion) {
	{
		Walk walk(Repeating(FieldDefinition::LoopType::Fill, "32"), 8);
		EXPECT_EQ(walk.Run(), walk.after.get());
		EXPECT_EQ(walk.Kept(), 4u);
		EXPECT_EQ(walk.Cursor(), 8u + 32u);
	}
	{
		Walk walk(Repeating(FieldDefinition::LoopType::Fill, "20"), 8);
		EXPECT_EQ(walk.Run(), walk.after.get());
		EXPECT_EQ(walk.Kept(), 2u);
		EXPECT_EQ(walk.Cursor(), 8u + 24u);
		// The region's end was cleared: a later entry measures a new region.
		EXPECT_EQ(Step(*walk.loop, *walk.instance, walk.run), walk.loop.get());
	}
}

TEST(SectorWalk, CountedLoopVisitsAndResets) {
	Walk walk(Repeating(FieldDefinition::LoopType::ForLoop, "3"), 0);
	EXPECT_EQ(walk.Run(), walk.after.get());
	EXPECT_EQ(walk.Kept(), 3u);
	EXPECT_EQ(walk.Cursor(), 24u); // the exit visit is not taken and moves nothing
	auto* state = dynamic_cast<Sector::State*>(walk.run->GetMessageState(walk.loop.get()));
	ASSERT_TRUE(state);
	EXPECT_TRUE(state->value.IsZero());
	Walk none(Repeating(FieldDefinition::LoopType::ForLoop, "0"), 0);
	EXPECT_EQ(none.Run(), none.after.get());
	EXPECT_EQ(none.Kept(), 0u);
}

TEST(SectorWalk, DoWhileEntersOnceAndStartsAfreshLater) {
	Walk walk(Repeating(FieldDefinition::LoopType::DoWhileLoop, "0"), 0);
	EXPECT_EQ(walk.Run(), walk.after.get());
	EXPECT_EQ(walk.Kept(), 1u);
	EXPECT_EQ(Step(*walk.loop, *walk.instance, walk.run), walk.loop.get()); // entered again without a test
}

TEST(SectorWalk, SkipAndMissingValues) {
	auto head = Leaf("h", "8");
	head->SetEnabled(Expression::GenExpression("x.y == 1"));
	auto sector = std::make_shared<Sector>();
	auto skipTo = std::make_shared<Sector>();
	sector->AddField(head, Core::Numeric(uint64_t{0}));
	sector->SetSkip(skipTo.get());
	auto run = Dissecting::New(nullptr, Core::BytesView::Owning({1, 2}));
	StructuredInstance instance(Core::Numeric(uint64_t{0}), head, run);
	EXPECT_EQ(Step(*sector, instance, run), nullptr); // x.y has no value
	head->SetEnabled(Expression::GenExpression("0"));
	auto disabled = std::make_shared<Sector>();
	disabled->AddField(head, Core::Numeric(uint64_t{0}));
	disabled->SetSkip(skipTo.get());
	EXPECT_EQ(Step(*disabled, instance, run), skipTo.get());
	EXPECT_TRUE(instance.lastSectorProvisional);
	EXPECT_EQ(run->CurrentBit().To<uint64_t>(), 0u);
}

TEST(StructuredInstance, ValueAndTexts) {
	auto head = Leaf("p", "16");
	auto sector = std::make_shared<Sector>();
	sector->AddField(head, Core::Numeric(uint64_t{0}));
	auto run = Dissecting::New(nullptr, Core::BytesView::Owning({0x00, 0xff}));
	StructuredInstance complete(Core::Numeric(uint64_t{0}), head, run);
	complete.sectors.push_back(std::make_shared<SectorInstance>(Core::Numeric(uint64_t{0}), Core::Numeric(uint64_t{16}), sector, *run));
	complete.sectors.push_back(nullptr);
	EXPECT_EQ(complete.Value()->To<uint64_t>(), 255u);
	EXPECT_EQ(complete.AsString(FieldInstance::HEX), "0x00ff");
	EXPECT_EQ(complete.AsString(FieldInstance::DEFAULT), "0x00ff");
	EXPECT_EQ(complete.AsString(FieldInstance::DECIMAL), "255");
	EXPECT_EQ(complete.AsString(FieldInstance::TRUE_FALSE), "True");
	EXPECT_EQ(complete.AsString(FieldInstance::HEX_DECIMAL), "");

	auto byteRun = Dissecting::New(nullptr, Core::BytesView::Owning({0x2a}));
	StructuredInstance incomplete(Core::Numeric(uint64_t{0}), head, byteRun);
	incomplete.sectors.push_back(std::make_shared<SectorInstance>(Core::Numeric(uint64_t{0}), Core::Numeric(uint64_t{8}), sector, *byteRun));
	EXPECT_FALSE(incomplete.Value());
	EXPECT_EQ(incomplete.AsString(FieldInstance::DECIMAL), "0x2a????");

	StructuredInstance empty(Core::Numeric(uint64_t{0}), head, byteRun);
	EXPECT_EQ(empty.End()->To<uint64_t>(), 0u);
	EXPECT_EQ(empty.AsString(FieldInstance::HEX), "0x0????");
	EXPECT_TRUE(empty.Children().empty());
	EXPECT_FALSE(empty.GetChildValue(*Tag::New("p")));
	// A field reaching past the data is not handed out, though its end is known.
	EXPECT_EQ(incomplete.GetChild(*Tag::New("p")), nullptr);
	EXPECT_EQ(incomplete.GetChildEnd(*Tag::New("p"))->To<uint64_t>(), 16u);
}
