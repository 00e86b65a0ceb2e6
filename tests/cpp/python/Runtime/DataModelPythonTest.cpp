// The data model between Python and native code: the
// compu-method table of tests/data/Runtime/CompuMethodTable.json converted natively from the
// same messages that the Python tests convert through tarqo.Runtime; the objects Python cannot
// make itself (data-type mappings, data mappings, event encoders) handed to Python; and a
// configuration change fired on a native thread while a Python handler reads the configuration.
#include "python/Casters.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/ObjectModelSupport.h"
#include "Runtime/ApplicationRecordDataType.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/DataTypeMappingSet.h"
#include "Runtime/EventEncoderDecoder.h"
#include "Runtime/EventPhysicalValueContainer.h"
#include "Runtime/ImplementationDataType.h"
#include "Runtime/SystemMapping.h"
#include "Runtime/Trigger.h"
#include "Runtime/Unit.h"
#include "Runtime/VariableDataPrototype.h"
#include "python/TestEnvironment.h"
#include "support/LogCapture.h"

namespace py = pybind11;
namespace rpc = morvadelle::tarqo::rpc::Runtime;

namespace {

std::filesystem::path SourceDir() {
	if (const char* dir = std::getenv("TARQO_SOURCE_DIR"))
		return dir;
	return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path().parent_path();
}

// The table's argument as the native value the Python conversion would give, built natively:
// bool and int as int64 (uint64, else a Bignum, beyond), float as double, str or {"bytes": t}
// as text.
Runtime::CompuMethod::PhysicalValue NativeArgument(const py::handle& value) {
	if (py::isinstance<py::dict>(value))
		return value.cast<py::dict>()["bytes"].cast<std::string>();
	if (py::isinstance<py::str>(value))
		return value.cast<std::string>();
	if (py::isinstance<py::float_>(value))
		return Core::Numeric(value.cast<double>());
	const std::string text = py::str(value.attr("__int__")()).cast<std::string>();
	const bool negative = text[0] == '-';
	try {
		return Core::Numeric(static_cast<int64_t>(std::stoll(text)));
	} catch (const std::out_of_range&) {
	}
	if (!negative) {
		try {
			return Core::Numeric(static_cast<uint64_t>(std::stoull(text)));
		} catch (const std::out_of_range&) {
		}
	}
	return Core::Numeric(Core::Bignum(std::string_view(text)));
}

// The result as the table writes it: "int:60", "float:2.5", "str:On", "ValueError:text".
std::string Show(const Runtime::CompuMethod::PhysicalValue& value) {
	if (const auto* text = std::get_if<std::string>(&value))
		return "str:" + *text;
	const auto& number = std::get<Core::Numeric>(value);
	return (number.IsFloatingPoint() ? "float:" : "int:") + number.ToString();
}
std::string Expected(const py::handle& expected) {
	if (py::isinstance<py::dict>(expected)) {
		auto error = expected.cast<py::dict>();
		return error["error"].cast<std::string>() + ":" + error["text"].cast<std::string>();
	}
	if (py::isinstance<py::str>(expected))
		return "str:" + expected.cast<std::string>();
	if (py::isinstance<py::float_>(expected))
		return "float:" + py::repr(expected).cast<std::string>();
	return "int:" + py::str(expected).cast<std::string>();
}
// Standard range, domain and invalid-argument errors reach Python as ValueError.
template <typename Convert>
std::string Outcome(Convert&& convert) {
	try {
		return Show(convert());
	} catch (const std::range_error& e) {
		return std::string("ValueError:") + e.what();
	} catch (const std::domain_error& e) {
		return std::string("ValueError:") + e.what();
	} catch (const std::invalid_argument& e) {
		return std::string("ValueError:") + e.what();
	} catch (const std::exception& e) {
		return std::string("RuntimeError:") + e.what();
	}
}

TEST(DataModelNative, CompuMethodTableConvertsNatively) {
	testsupport::LogCapture quiet;
	py::object table = py::module_::import("json").attr("loads")(
	    py::module_::import("pathlib").attr("Path")((SourceDir() / "tests/data/Runtime/CompuMethodTable.json").string())
	        .attr("read_text")());
	py::object jsonFormat = py::module_::import("google.protobuf.json_format");
	py::object messages = py::module_::import("morvadelle.tarqo.rpc.Runtime.CompuMethod_pb2");
	auto app = TestSupport::TestApplication::New();
	std::size_t cases = 0;
	for (py::handle entry : table["methods"]) {
		const auto name = entry["name"].cast<std::string>();
		// The same message the Python test gives to CompuMethod.New, as bytes.
		py::object message = jsonFormat.attr("ParseDict")(entry["method"], messages.attr("CompuMethod")());
		rpc::CompuMethod config;
		ASSERT_TRUE(config.ParseFromString(message.attr("SerializeToString")().cast<std::string>())) << name;
		auto cm = Runtime::CompuMethod::New(config);
		if (entry["initialize"].cast<bool>())
			cm->Initialize(app.get(), "CM");
		for (py::handle c : entry["cases"]) {
			auto direction = c[py::int_(0)].cast<std::string>();
			auto argument = NativeArgument(c[py::int_(1)]);
			std::string outcome = Outcome([&]() -> Runtime::CompuMethod::PhysicalValue {
				if (direction == "InternalToPhysical")
					return cm->InternalToPhysical(std::get<Core::Numeric>(argument));
				return cm->PhysicalToInternal(argument);
			});
			EXPECT_EQ(outcome, Expected(c[py::int_(2)])) << name << ": " << py::repr(c).cast<std::string>();
			++cases;
		}
	}
	EXPECT_GE(cases, 40u);
}

class DataModelPython : public testsupport::PythonTest {
protected:
	template <typename T>
	std::shared_ptr<T> Add(std::shared_ptr<T> object, std::string_view id) {
		object->Initialize(app.get(), id);
		return object;
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
};

TEST_F(DataModelPython, DataTypeMappingGivesMostDerivedClasses) {
	auto record = Add(Runtime::ApplicationRecordDataType::New({}), "Record");
	auto implementation = Add(Runtime::ImplementationDataType::New({}), "Impl");
	rpc::DataTypeMappingSet config;
	auto* entry = config.add_datatypemaps();
	entry->mutable_applicationdatatyperef()->set_ref("Record");
	entry->mutable_implementationdatatyperef()->set_ref("Impl");
	auto* dangling = config.add_datatypemaps();
	dangling->mutable_applicationdatatyperef()->set_ref("Nothing");
	auto set = Add(Runtime::DataTypeMappingSet::New(config), "Mappings");
	scope["mapping"] = py::cast(set->DataTypeMappings()[0]);
	scope["dangling"] = py::cast(set->DataTypeMappings()[1]);
	scope["set"] = py::cast(set);
	Run(R"(
R = tarqo.Runtime
assert type(mapping) is R.DataTypeMapping and type(set) is R.DataTypeMappingSet
application = mapping.ApplicationDataType
assert type(application) is R.ApplicationRecordDataType and application.ID == "Record"
assert type(mapping.ImplementationDataType) is R.ImplementationDataType and mapping.ImplementationDataType.ID == "Impl"
assert mapping.ApplicationDataType is application
assert dangling.ApplicationDataType is None and dangling.ImplementationDataType is None
assert mapping.assign(dangling) is mapping and mapping.ApplicationDataType is application
for bad in [None, set]:
    try:
        mapping.assign(bad)
        raise AssertionError("assigned")
    except TypeError:
        pass
)");
}

TEST_F(DataModelPython, DataMappingTargetsResolveWhenTheyAppear) {
	testsupport::LogCapture log;
	rpc::SystemMapping config;
	auto* sr = config.add_datamappings()->mutable_senderreceivertosignalmapping();
	sr->mutable_systemsignal()->set_ref("Speed");
	sr->mutable_dataelement()->mutable_targetdataprototype()->set_ref("Element");
	auto* trigger = config.add_datamappings()->mutable_triggertosignalmapping();
	trigger->mutable_systemsignal()->set_ref("Tick");
	trigger->mutable_trigger()->mutable_trigger()->set_ref("TickTrigger");
	auto* cs = config.add_datamappings()->mutable_clientservertosignalmapping();
	cs->mutable_callsignal()->set_ref("Call");
	cs->mutable_returnsignal()->set_ref("Return");
	config.add_datamappings(); // no kind: empty references
	auto mapping = Add(Runtime::SystemMapping::New(config), "SM");
	py::list entries;
	for (const auto& entry : mapping->DataMappings())
		entries.append(py::cast(entry));
	scope["entries"] = entries;
	scope["app"] = py::cast(std::static_pointer_cast<Core::Application>(app));
	Run(R"(
R = tarqo.Runtime
sr, trigger, cs, empty = entries
assert all(type(e) is R.DataMapping for e in entries)
assert sr.IsSystemSignalMatch("Speed") and sr.IsSystemSignalMatch(b"Speed") and sr.IsSystemSignalMatch(bytearray(b"Speed"))
assert not sr.IsSystemSignalMatch("speed") and not sr.IsSystemSignalMatch("")
assert cs.IsSystemSignalMatch("Call") and not cs.IsSystemSignalMatch("Return")
assert empty.IsSystemSignalMatch("") and not empty.IsSystemSignalMatch("Speed")
for bad in [1, None, "\ud800"]:
    try:
        sr.IsSystemSignalMatch(bad)
        raise AssertionError("accepted")
    except TypeError:
        pass
assert empty.Target is None
# A target that is not there yet is None, logged once; it resolves once it appears.
assert sr.Target is None and sr.Target is None and trigger.Target is None
from morvadelle.tarqo.rpc.Runtime import ApplicationRecordDataType_pb2 as A
element = R.VariableDataPrototype.New(A.VariableDataPrototype())
element.Initialize(app, "Element")
tick = R.Trigger()
tick.Initialize(app, "TickTrigger")
assert sr.Target is element and type(sr.Target) is R.VariableDataPrototype
assert trigger.Target is tick and type(trigger.Target) is R.Trigger
assert sr.assign(cs) is sr and sr.Target is element
)");
	EXPECT_EQ(log.Tagged("DataMapping").size(), 2u);
	for (const auto& line : log.Tagged("DataMapping"))
		EXPECT_EQ(line.message.rfind("Failed to resolve target ref: ", 0), 0u) << line.message;
}

// An event encoder over a fixed layout: it decodes into a container of its own kind (no Python
// class: it reaches Python as the base class), and encodes any container into its length.
class Payload : public Runtime::EventPhysicalValueContainer {
public:
	explicit Payload(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
	std::vector<uint8_t> bytes;
};

class FixedLayout : public Runtime::EventEncoderDecoder {
public:
	std::size_t PDULength() const override { return 8; }
	std::shared_ptr<Runtime::EventPhysicalValueContainer> EventDecode(const std::vector<uint8_t>& data) override {
		decoded.push_back(data);
		if (data.size() > PDULength())
			return nullptr;
		return std::make_shared<Payload>(data);
	}
	std::optional<std::vector<uint8_t>> EventEncode(std::shared_ptr<Runtime::EventPhysicalValueContainer> value) override {
		if (!value)
			return std::nullopt;
		if (auto* payload = dynamic_cast<Payload*>(value.get()))
			return payload->bytes;
		return std::vector<uint8_t>(PDULength(), 0);
	}

	std::vector<std::vector<uint8_t>> decoded;
};

TEST_F(DataModelPython, EventEncoderDecoderFromPython) {
	auto layout = std::make_shared<FixedLayout>();
	scope["coder"] = py::cast(std::static_pointer_cast<Runtime::EventEncoderDecoder>(layout));
	scope["other"] = py::cast(std::static_pointer_cast<Runtime::EventEncoderDecoder>(std::make_shared<FixedLayout>()));
	Run(R"(
R = tarqo.Runtime
assert type(coder) is R.EventEncoderDecoder and coder.PDULength == 8
c = coder.EventDecode([1, 2, 3])
assert type(c) is R.EventPhysicalValueContainer
assert coder.EventEncode(c) == [1, 2, 3]
assert coder.EventDecode(bytearray(b"\x04\x05")) is not None and coder.EventDecode((255, 0)) is not None
assert coder.EventDecode([]) is not None
assert coder.EventDecode(list(range(9))) is None
for bad in [b"\x01", "ab", [256], [-1], [1.0], [None], 5, None]:
    try:
        coder.EventDecode(bad)
        raise AssertionError(repr(bad))
    except TypeError:
        pass
assert coder.EventEncode(None) is None
copy = R.EventPhysicalValueContainer(c)
assert type(copy) is R.EventPhysicalValueContainer and copy is not c
assert coder.EventEncode(copy) == [0] * 8  # the copy is a plain base: no bytes of its own
assert copy.assign(c) is copy and coder.EventEncode(copy) == [0] * 8
assert coder.assign(other) is coder and coder.PDULength == 8
for call in [lambda: copy.assign(None), lambda: copy.assign(coder), lambda: coder.assign(None),
             lambda: coder.assign(c), lambda: R.EventPhysicalValueContainer(coder)]:
    try:
        call()
        raise AssertionError("accepted")
    except TypeError:
        pass
try:
    coder.EventEncode(coder)
    raise AssertionError("accepted")
except TypeError:
    pass
)");
	ASSERT_EQ(layout->decoded.size(), 5u);
	EXPECT_EQ(layout->decoded[0], (std::vector<uint8_t>{1, 2, 3}));
	EXPECT_EQ(layout->decoded[1], (std::vector<uint8_t>{4, 5}));
	EXPECT_EQ(layout->decoded[2], (std::vector<uint8_t>{255, 0}));
	EXPECT_TRUE(layout->decoded[3].empty());
}

// A configuration change made on a native thread fires the mutation callback after the lock is
// released: a Python handler that has another Python thread read the configuration, and waits
// for it, completes.
TEST_F(DataModelPython, MutationHandlersRunWithTheConfigurationUnlocked) {
	rpc::CompuMethod config;
	config.set_displayformat("%d");
	auto cm = Runtime::CompuMethod::New(config);
	auto unit = Runtime::Unit::New("V");
	scope["cm"] = py::cast(cm);
	scope["unit"] = py::cast(unit);
	Run(R"(
import threading
done, clones = [], []
def handler(obj):
    def read():
        clones.append(obj.CloneConfiguration())
    def run():
        worker = threading.Thread(target=read)
        worker.start()
        worker.join(10)
        done.append(not worker.is_alive())
    return run
cm.OnConfigurationMutation.Add(handler(cm))
unit.OnConfigurationMutation.Add(handler(unit))
)");
	{
		py::gil_scoped_release unlocked;
		std::thread writer([&] {
			// Nested: the unit's handler runs while the compu method's lock is still held, so
			// the compu method is not read there; then the compu method's handler runs.
			auto outer = cm->LockConfigurationWrite();
			{
				auto inner = unit->LockConfigurationWrite();
			}
			outer.Unlock();
		});
		writer.join();
	}
	Run(R"(
assert done == [True, True], done
assert clones[0].DisplayName == "V" and clones[1].DisplayFormat == "%d", clones
)");
}

} // namespace
