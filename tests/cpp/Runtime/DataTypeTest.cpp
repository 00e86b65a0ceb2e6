#include "Runtime/ApplicationArrayDataType.h"
#include "Runtime/ApplicationArrayElement.h"
#include "Runtime/ApplicationPrimitiveDataType.h"
#include "Runtime/ApplicationRecordDataType.h"
#include "Runtime/ApplicationRecordElement.h"
#include "Runtime/BaseType.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/DataConstraint.h"
#include "Runtime/DataTypeMappingSet.h"
#include "Runtime/ImplementationDataType.h"
#include "Runtime/Unit.h"
#include "Runtime/VariableDataPrototype.h"

#include "ModelSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using TestSupport::Thrown;
using Core::Resolver;
using Runtime::ImplementableDataType;

namespace {

namespace rpc = morvadelle::tarqo::rpc::Runtime;
using Types = std::vector<std::shared_ptr<ImplementableDataType>>;

// Asked through the base class: the implementation data type's own class name hides it.
std::shared_ptr<Runtime::ImplementationDataType> ImplementationOf(const ImplementableDataType& type) {
	return type.ImplementationDataType();
}

class DataTypeTest : public ::testing::Test {
protected:
	template <typename T>
	std::shared_ptr<T> Add(std::shared_ptr<T> object, std::string_view id) {
		return ModelSupport::Init(std::move(object), *app, id);
	}
	std::shared_ptr<Runtime::ImplementationDataType> Implementation(std::string_view id, const std::string& typeRef,
	                                                                  const std::string& baseTypeRef = "") {
		rpc::ImplementationDataType config;
		if (!typeRef.empty())
			config.mutable_properties()->mutable_implementationdatatyperef()->set_ref(typeRef);
		if (!baseTypeRef.empty())
			config.mutable_properties()->mutable_basetyperef()->set_ref(baseTypeRef);
		return Add(Runtime::ImplementationDataType::New(config), id);
	}
	std::shared_ptr<Runtime::BaseType> Base(std::string_view id, uint64_t bits) {
		rpc::BaseType config;
		config.set_bitlength(bits);
		return Add(Runtime::BaseType::New(config), id);
	}
	std::shared_ptr<Runtime::CompuMethod> Compu(std::string_view id) {
		return Add(Runtime::CompuMethod::New(rpc::CompuMethod()), id);
	}
	std::shared_ptr<Runtime::ApplicationPrimitiveDataType> Primitive(
	    std::string_view id, std::vector<std::pair<std::string, std::string>> definitions) {
		rpc::ApplicationPrimitiveDataType config;
		for (auto& [compu, constraint] : definitions) {
			auto* definition = config.add_properties();
			if (!compu.empty())
				definition->mutable_compumethod()->set_ref(compu);
			definition->mutable_dataconstraints()->set_ref(constraint);
		}
		return Add(Runtime::ApplicationPrimitiveDataType::New(config), id);
	}
	std::shared_ptr<Runtime::DataTypeMappingSet> Mappings(std::string_view id,
	                                                      std::vector<std::pair<std::string, std::string>> maps) {
		rpc::DataTypeMappingSet config;
		for (auto& [application, implementation] : maps) {
			auto* map = config.add_datatypemaps();
			map->mutable_applicationdatatyperef()->set_ref(application);
			map->mutable_implementationdatatyperef()->set_ref(implementation);
		}
		return Add(Runtime::DataTypeMappingSet::New(config), id);
	}
	std::shared_ptr<Runtime::ApplicationArrayElement> ArrayElement(std::string_view id, const std::string& semantics,
	                                                               uint64_t max, const std::string& arrayRef = "") {
		rpc::ApplicationArrayElement config;
		config.set_arraysizesemantics(semantics);
		config.set_maxelements(max);
		if (!arrayRef.empty())
			config.mutable_applicationarraydatatype()->set_ref(arrayRef);
		return Add(Runtime::ApplicationArrayElement::New(config), id);
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
};

TEST_F(DataTypeTest, SizeFollowsTheReferenceChain) {
	auto base = Base("Word", 32);
	auto inner = Implementation("Inner", "", "Word");
	auto outer = Implementation("Outer", "Inner", "Nothing");
	EXPECT_EQ(outer->Size(), 4u);
	EXPECT_EQ(inner->Size(), 4u);
	EXPECT_EQ(Implementation("Plain", "")->Size(), 0u);

	auto pending = Implementation("Pending", "Later");
	EXPECT_EQ(Thrown<Resolver::ObjectNotFoundException>([&] { pending->Size(); }),
	          "No objects were found which match Later");
	auto later = Implementation("Later", "", "Twelve");
	auto twelve = Base("Twelve", 12);
	EXPECT_EQ(pending->Size(), 2u);
}

TEST_F(DataTypeTest, CyclicReferencesRaiseInsteadOfRecursing) {
	auto a = Implementation("A", "B");
	auto b = Implementation("B", "A");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { a->Size(); }), "cyclic type reference");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { b->Size(); }), "cyclic type reference");

	// An array whose element is the array itself.
	auto array = Add(Runtime::ApplicationArrayDataType::New({}), "Loop");
	auto element = ArrayElement("LoopElement", "FIXED-SIZE", 2, "Loop");
	array->SetElement(element);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { array->CompuMethod(); }), "cyclic type reference");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { ImplementationOf(*element); }), "cyclic type reference");
	EXPECT_EQ(element->ElementType(), array);
}

TEST_F(DataTypeTest, ImplementationTypeLookupsAreLenient) {
	auto plain = Implementation("Plain", "");
	EXPECT_EQ(ImplementationOf(*plain), plain);
	auto target = Implementation("Target", "");
	EXPECT_EQ(ImplementationOf(*Implementation("Pointing", "Target")), target);

	auto twin = Implementation("Target", "");
	auto ambiguous = Implementation("Ambiguous", "Target");
	EXPECT_FALSE(ImplementationOf(*ambiguous));
	twin.reset();
	EXPECT_EQ(ImplementationOf(*ambiguous), target);

	rpc::ImplementationDataType config;
	config.mutable_properties()->mutable_compumethod()->set_ref("Scaling");
	config.mutable_properties()->mutable_dataconstraints()->set_ref("Limits");
	auto coded = Add(Runtime::ImplementationDataType::New(config), "Coded");
	EXPECT_FALSE(coded->CompuMethod());
	auto scaling = Compu("Scaling");
	auto limits = Add(Runtime::DataConstraint::New({}), "Limits");
	EXPECT_EQ(coded->CompuMethod(), scaling);
	EXPECT_EQ(coded->DataConstraints(), limits);
	EXPECT_FALSE(Runtime::ImplementationDataType::New({})->CompuMethod());

	auto a = Implementation("ElementA", ""), b = Implementation("ElementB", "");
	plain->AddElement(a);
	plain->AddElement(b);
	plain->AddElement(a);
	EXPECT_EQ(plain->Elements(), (Types{a, b, a}));
	EXPECT_EQ(plain->Quantity().Min, 1u);
	EXPECT_EQ(plain->Quantity().Max, 1u);
}

TEST_F(DataTypeTest, PrimitiveCodingComesFromItsDefinitions) {
	auto empty = Runtime::ApplicationPrimitiveDataType::New({});
	EXPECT_FALSE(empty->CompuMethod());
	EXPECT_THROW(ImplementationOf(*empty), Core::ResolverObject::UninitializedException);
	EXPECT_THROW(empty->DataConstraints(), Core::ResolverObject::UninitializedException);

	auto volt = Add(Runtime::Unit::New("V"), "Volt");
	auto limits = Add(Runtime::DataConstraint::New({}), "Limits");
	auto primitive = Primitive("Voltage", {{"Volt", "Limits"}, {"", "Other"}, {"Scaling", "Other"}});
	EXPECT_EQ(primitive->DataConstraints(), limits);
	// A compu method registered after the first question is found by a later one.
	EXPECT_FALSE(primitive->CompuMethod());
	auto scaling = Compu("Scaling");
	EXPECT_EQ(primitive->CompuMethod(), scaling);
	EXPECT_TRUE(primitive->Elements().empty());
	primitive->AddElement(Implementation("Ignored", ""));
	EXPECT_TRUE(primitive->Elements().empty());
}

TEST_F(DataTypeTest, MappingsPairApplicationAndImplementationTypes) {
	auto primitive = Primitive("Speed", {});
	EXPECT_FALSE(ImplementationOf(*primitive));

	auto uint16 = Implementation("UInt16", "");
	auto uint32 = Implementation("UInt32", "");
	auto first = Mappings("First", {{"Nothing", "UInt32"}, {"Speed", "UInt16"}, {"Speed", "UInt32"}});
	EXPECT_EQ(ImplementationOf(*primitive), uint16);

	auto mapping = Runtime::DataTypeMappingSet::FindMapping(app.get(), primitive, nullptr);
	ASSERT_TRUE(mapping);
	EXPECT_EQ(mapping, first->DataTypeMappings()[1]);
	EXPECT_EQ(Runtime::DataTypeMappingSet::FindMapping(app.get(), primitive, uint32), first->DataTypeMappings()[2]);
	EXPECT_EQ(Runtime::DataTypeMappingSet::FindMapping(app.get(), nullptr, uint32), first->DataTypeMappings()[0]);
	EXPECT_FALSE(Runtime::DataTypeMappingSet::FindMapping(app.get(), nullptr, nullptr));
	EXPECT_FALSE(Runtime::DataTypeMappingSet::FindMapping(app.get(), Primitive("Unmapped", {}), nullptr));
	// A mapping whose application side names an implementation type accepts it; the reverse
	// is no implementation type.
	auto reverse = Mappings("Reverse", {{"UInt16", "Speed"}});
	EXPECT_EQ(reverse->DataTypeMappings()[0]->ApplicationDataType(), uint16);
	EXPECT_FALSE(reverse->DataTypeMappings()[0]->ImplementationDataType());

	// A set in another application is not searched.
	auto other = TestSupport::TestApplication::New();
	auto foreign = ModelSupport::Init(Runtime::DataTypeMappingSet::New(first->CopyConfiguration()), *other, "Foreign");
	EXPECT_EQ(Runtime::DataTypeMappingSet::FindMapping(app.get(), primitive, nullptr), mapping);
	EXPECT_THROW(Runtime::DataTypeMappingSet::New({})->DataTypeMappings(), Core::ResolverObject::UninitializedException);
}

TEST_F(DataTypeTest, LateMappingIsFound) {
	auto primitive = Primitive("Speed", {});
	auto record = Add(Runtime::ApplicationRecordDataType::New({}), "Record");
	// Both sides are created after the first questions.
	auto set = Mappings("Set", {{"Speed", "UInt16"}, {"Record", "Struct"}});
	EXPECT_FALSE(ImplementationOf(*primitive));
	EXPECT_FALSE(ImplementationOf(*record));
	auto uint16 = Implementation("UInt16", "");
	auto structure = Implementation("Struct", "");
	EXPECT_EQ(ImplementationOf(*primitive), uint16);
	EXPECT_EQ(ImplementationOf(*record), structure);
}

TEST_F(DataTypeTest, RecordsAndArraysDelegateToTheirElements) {
	auto scaling = Compu("Scaling");
	auto limits = Add(Runtime::DataConstraint::New({}), "Limits");
	auto primitive = Primitive("Raw", {{"Scaling", "Limits"}});
	auto record = Add(Runtime::ApplicationRecordDataType::New({}), "Record");
	std::vector<std::shared_ptr<Runtime::ApplicationRecordElement>> members;
	for (const char* id : {"X", "Y", "Z"}) {
		rpc::ApplicationRecordElement config;
		config.mutable_applicationprimitivedatatype()->set_ref("Raw");
		members.push_back(Add(Runtime::ApplicationRecordElement::New(config), id));
		record->AddElement(members.back());
	}
	EXPECT_EQ(record->Elements(), (Types{members[0], members[1], members[2]}));
	EXPECT_EQ(members[0]->CompuMethod(), scaling);
	EXPECT_EQ(members[0]->DataConstraints(), limits);
	EXPECT_TRUE(members[0]->Elements().empty());

	rpc::ApplicationRecordElement nested;
	nested.mutable_applicationrecorddatatype()->set_ref("Record");
	auto holder = Add(Runtime::ApplicationRecordElement::New(nested), "Holder");
	holder->AddElement(primitive); // replaced by the type's elements once the type is found
	EXPECT_EQ(holder->Elements(), (Types{members[0], members[1], members[2]}));
	holder->AddElement(primitive);
	EXPECT_EQ(holder->Elements().back(), primitive);
	EXPECT_FALSE(holder->CompuMethod());

	rpc::ApplicationRecordElement wrongKind;
	wrongKind.mutable_applicationrecorddatatype()->set_ref("Raw");
	EXPECT_FALSE(Add(Runtime::ApplicationRecordElement::New(wrongKind), "Wrong")->CompuMethod());

	const std::tuple<const char*, uint64_t, uint64_t, uint64_t> quantities[] = {
	    {"FIXED-SIZE", 4, 4, 4}, {"fixed-size", 4, 1, 4}, {"", 4, 1, 4}, {"VARIABLE-SIZE", 0, 1, 0}};
	for (auto [semantics, max, low, high] : quantities) {
		auto quantity = ArrayElement("Entry", semantics, max)->Quantity();
		EXPECT_EQ(quantity.Min, low) << semantics;
		EXPECT_EQ(quantity.Max, high) << semantics;
	}

	auto array = Add(Runtime::ApplicationArrayDataType::New({}), "Array");
	EXPECT_TRUE(array->Elements().empty());
	// The members that consult the element say so when there is none.
	EXPECT_EQ(Thrown<std::runtime_error>([&] { array->CompuMethod(); }),
	          "ApplicationArrayDataType 'Array' has no element: CompuMethod needs one set with SetElement");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { ImplementationOf(*array); }),
	          "ApplicationArrayDataType 'Array' has no element: ImplementationDataType needs one set with SetElement");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { array->Quantity(); }),
	          "ApplicationArrayDataType 'Array' has no element: Quantity needs one set with SetElement");
	EXPECT_EQ(Thrown<std::runtime_error>([] { Runtime::ApplicationArrayDataType::New({})->Quantity(); }),
	          "ApplicationArrayDataType has no element: Quantity needs one set with SetElement");
	rpc::ApplicationArrayElement entry;
	entry.set_arraysizesemantics("FIXED-SIZE");
	entry.set_maxelements(8);
	entry.mutable_applicationprimitivedatatype()->set_ref("Raw");
	auto element = Add(Runtime::ApplicationArrayElement::New(entry), "Entry");
	array->SetElement(element);
	EXPECT_EQ(array->Elements(), (Types{primitive}));
	EXPECT_EQ(array->Quantity().Min, 8u);
	EXPECT_EQ(array->CompuMethod(), scaling);
	EXPECT_FALSE(array->DataConstraints());
	EXPECT_EQ(array->Children().size(), 1u);
	EXPECT_EQ(ArrayElement("Untyped", "", 1)->Elements(), (Types{nullptr}));
}

TEST_F(DataTypeTest, PrototypeFindsAnyDataType) {
	auto record = Add(Runtime::ApplicationRecordDataType::New({}), "Record");
	auto volt = Add(Runtime::Unit::New("V"), "Volt");
	for (auto [ref, expected] : std::vector<std::pair<std::string, ImplementableDataType*>>{
	         {"Record", record.get()}, {"Volt", nullptr}, {"", nullptr}, {"Missing", nullptr}}) {
		rpc::VariableDataPrototype config;
		config.mutable_typetref()->set_ref(ref);
		EXPECT_EQ(Add(Runtime::VariableDataPrototype::New(config), "Element")->RecordDataType().get(), expected) << ref;
	}
	EXPECT_THROW(Runtime::VariableDataPrototype::New({})->RecordDataType(), Core::ResolverObject::UninitializedException);
}

TEST_F(DataTypeTest, ConcurrentWalksAgree) {
	auto base = Base("Word", 16);
	std::vector<std::shared_ptr<Runtime::ImplementationDataType>> chain{Implementation("T0", "", "Word")};
	for (int i = 1; i < 20; ++i)
		chain.push_back(Implementation("T" + std::to_string(i), "T" + std::to_string(i - 1)));
	std::vector<std::thread> threads;
	std::atomic<int> wrong{0};
	for (int t = 0; t < 8; ++t)
		threads.emplace_back([&, t] {
			for (int i = 0; i < 20; ++i)
				if (chain[(i * 7 + t) % 20]->Size() != 2)
					++wrong;
		});
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(wrong.load(), 0);
}

} // namespace
