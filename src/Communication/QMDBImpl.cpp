#include "Communication/QMDBImpl.h"

#include "Communication/ObjectPath.h"
#include "Communication/Topology.h"
#include "Core/Application.h"
#include "Core/ApplicationImpl.h"
#include "Core/ModuleManager.h"
#include "Core/ResolverCollection.h"
#include "Core/Serializer.h"
#include "Core/SerializerKeys.h"
#include "Core/Task.h"
#include "Core/Util/String.h"
#include "Core/Util/String/Conversion.h"
#include "IO/Filesystem.h"
#include "IO/Module.h"
#include "IO/Util/Util.h"
#include "Runtime/BaseType.h"
#include "morvadelle/tarqo/rpc/Runtime/BaseType.pb.h"

#include <algorithm>
#include <clocale>
#include <locale.h>
#include <string>

namespace Communication {

namespace {

const Core::EmptySerializer<QMDB, false> qmdbSerializer{Core::SerializerKeys::Of("Communication::QMDB")};

namespace rt = morvadelle::tarqo::rpc::Runtime;

std::string_view TextOf(const tinyxml2::XMLElement& element) {
	const char* text = element.GetText();
	return text ? std::string_view(text) : std::string_view();
}

std::optional<std::string_view> PresentTextOf(const tinyxml2::XMLElement& element) {
	const char* text = element.GetText();
	return text ? std::optional<std::string_view>(text) : std::nullopt;
}

// Numbers of the file are read under the "C" numeric locale on this thread, whatever locale
// the process (or Python) set, and the thread's own locale is restored after.
class CNumericLocale {
public:
	CNumericLocale() {
		const locale_t current = uselocale(static_cast<locale_t>(0));
		const locale_t copy = duplocale(current);
		if (copy == static_cast<locale_t>(0))
			return;
		c = newlocale(LC_NUMERIC_MASK, "C", copy);
		if (c == static_cast<locale_t>(0)) {
			freelocale(copy);
			return;
		}
		previous = uselocale(c);
	}
	~CNumericLocale() {
		if (c != static_cast<locale_t>(0)) {
			uselocale(previous);
			freelocale(c);
		}
	}
	CNumericLocale(const CNumericLocale&) = delete;
	CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
	locale_t c = static_cast<locale_t>(0);
	locale_t previous = static_cast<locale_t>(0);
};

bool Named(const tinyxml2::XMLElement& element, const char* name) {
	return std::string_view(element.Name()) == name;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Readers

bool GetNetworkProtocol::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Name();
	if (name == "Network") {
		IsNetwork = true;
		return true;
	}
	if (name == "Key")
		Key = PresentTextOf(element);
	else if (name == "Description")
		Description = PresentTextOf(element);
	else if (name == "Protocol")
		Protocol = element.UnsignedText(0);
	return false;
}

bool NetworkProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Name();
	if (name == "Network")
		return true;
	if (name == "Description")
		Description = TextOf(element);
	else if (name == "NetworkName")
		NetworkName = TextOf(element);
	else if (name == "Key")
		Key = TextOf(element);
	else if (name == "BaudRate")
		BaudRate = TextOf(element);
	else if (name == "BaudRateSecondary")
		BaudRateSecondary = TextOf(element);
	return false;
}

bool MsgSigProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Name();
	if (name == "MsgSig" || name == "MsgSignals")
		return true;
	if (name == "Description")
		Description = TextOf(element);
	else if (name == "NetworkKey")
		NetworkKey = TextOf(element);
	else if (name == "Key")
		Key = TextOf(element);
	else if (name == "ExpectedLength")
		ExpectedLength = element.Unsigned64Text(0);
	else if (name == "XtdFrame")
		XtdFrame = element.BoolText(false);
	else if (name == "XtdDontCare")
		XtdDontCare = element.BoolText(false);
	else if (name == "Signal")
		Signals.push_back(&element);
	else if (name.substr(0, 10) == "ByteString")
		ByteStrings[Core::Util::String::To<uint32_t>(name.substr(10))] = TextOf(element);
	return false;
}

bool SignalProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Name();
	if (name == "Signal")
		return true;
	struct Row {
		std::string_view name;
		std::string_view SignalProcessor::*field;
	};
	static constexpr Row texts[] = {
	    {"Description", &SignalProcessor::Description},
	    {"Equation", &SignalProcessor::Equation},
	    {"Format", &SignalProcessor::Format},
	    {"Key", &SignalProcessor::Key},
	    {"LowerRange", &SignalProcessor::LowerRange},
	    {"UnitString", &SignalProcessor::UnitString},
	    {"UpperRange", &SignalProcessor::UpperRange},
	    {"StateEncodedPlusAnalogData", &SignalProcessor::StateEncodedPlusAnalogData},
	    {"NumOffset", &SignalProcessor::NumOffset},
	    {"NumScaling", &SignalProcessor::NumScaling},
	};
	for (const auto& row : texts) {
		if (row.name == name) {
			this->*row.field = TextOf(element);
			return false;
		}
	}
	if (name == "ValueType")
		ValueType = element.UnsignedText(0);
	else if (name == "StateTable")
		StateTable = &element;
	return false;
}

bool SignalStateTableProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Name();
	if (name == "StateTable")
		return true;
	if (name == "Name") {
		Name = std::string(TextOf(element));
	} else if (name == "NumStates") {
		int value = element.IntText(-999);
		if (value == -999)
			NumStates.reset();
		else
			NumStates = value;
	} else if (name == "State") {
		States.push_back(&element);
	}
	return false;
}

bool SignalStateTableStateProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Name();
	if (name == "State")
		return true;
	if (name == "Text")
		Text = std::string(TextOf(element));
	else if (name == "Value")
		Value = std::string(TextOf(element));
	return false;
}

// ---------------------------------------------------------------------------------------------
// The database object

std::shared_ptr<QMDB> QMDB::New() {
	return std::make_shared<QMDBImpl>();
}

QMDBImpl::LoadContext::LoadContext() : CreationParameters(Core::Serialization::CreationParameters::Default()) {}

QMDBImpl::~QMDBImpl() {
	context.reset();
	objects.reset();
	topology.reset();
}

const std::type_info& QMDBImpl::GetTypeInfo() const {
	return typeid(QMDB);
}

const void* QMDBImpl::GetMostDerived() const {
	return static_cast<const QMDBImpl*>(this);
}

void QMDBImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                          const Core::Serialization::CreationParameters& params) {
	ResolverObject::Initialize(app, id, uuid, params);
	// The database's topology only lists what the import made.
	auto children = FindOrCreateChildren(app, params, "Objects", false);
	objects = std::move(children.collection);
	topology = std::move(children.topology);
}

Core::SerializeResult QMDBImpl::Serialize() const {
	const auto& key = Core::SerializerKeys::Of("Communication::QMDB");
	return std::string(key.package) + "." + std::string(key.name);
}

// ---------------------------------------------------------------------------------------------
// Loading

std::unique_ptr<tinyxml2::XMLDocument> QMDBImpl::Parse(std::string_view text) {
	auto document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
	if (document->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
		const char* error = document->ErrorStr();
		throw std::runtime_error(error ? error : "Invalid XML");
	}
	return document;
}

std::shared_ptr<QMDB> QMDBImpl::Load(std::string_view path, Core::Application* application, Core::TaskInterface* task,
                                     bool serialized, bool namespaced, Frames::FrameType missingNetworkType,
                                     bool createChannels) {
	if (!application)
		throw std::runtime_error("Cannot load a QMDB file without an application");
	auto manager = application->GetModuleManager();
	auto io = manager ? std::dynamic_pointer_cast<IO::Module>(manager->GetModule("IO")) : nullptr;
	if (!io)
		throw std::runtime_error("IO module not available");
	auto [filesystem, inner] = io->ResolveFilesystemPath(path);
	std::string name = filesystem->GetFilenameOfPath(inner);
	if (task)
		task->SetStatus("Loading " + name + " into memory");
	Core::BytesView contents = IO::Util::LoadFile(*filesystem, inner, task);
	if (task)
		task->SetStatus("Parsing " + name);
	auto document = Parse(std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
	if (task)
		task->CheckCancel();

	auto database = std::make_shared<QMDBImpl>();
	auto parameters = Core::Serialization::CreationParameters::Default();
	parameters.ShouldBeSerialized = serialized;
	database->Initialize(application, name, std::nullopt, parameters);
	database->ImportDocument(*document, name, application, task, namespaced, missingNetworkType, createChannels);
	return database;
}

void QMDBImpl::ImportDocument(const tinyxml2::XMLDocument& document, std::string_view fileName,
                              Core::Application* application, Core::TaskInterface* task, bool namespaced,
                              Frames::FrameType missingNetworkType, bool createChannels) {
	Core::SuppressResolverServiceUpdates quiet(application);
	CNumericLocale numbers;
	context = std::make_unique<LoadContext>();
	LoadContext& ctx = *context;
	ctx.Application = application;
	ctx.Task = task;
	ctx.CreationParameters.ShouldBeSerialized = Serialized();
	if (task) {
		task->SetIndeterminate();
		task->SetStatus("Counting messages in " + std::string(fileName));
	}

	const tinyxml2::XMLElement* first = document.FirstChildElement();
	if (first && (Named(*first, "Drelk3") || Named(*first, "QMDB")))
		first = first->FirstChildElement();
	const tinyxml2::XMLElement* messages = nullptr;
	const tinyxml2::XMLElement* networks = nullptr;
	const tinyxml2::XMLElement* stateTables = nullptr;
	for (auto* top = first; top; top = top->NextSiblingElement()) {
		if (Named(*top, "MsgSigs")) {
			for (auto* child = top->FirstChildElement("MsgSig"); child; child = child->NextSiblingElement("MsgSig"))
				++ctx.MessageCount;
			messages = top;
		} else if (Named(*top, "Networks")) {
			networks = top;
		} else if (Named(*top, "ParluneStandaloneLoggerInfo")) {
			for (auto* child = top->FirstChildElement("StateTables"); child;
			     child = child->NextSiblingElement("StateTables"))
				stateTables = child;
		}
	}

	if (networks) {
		for (auto* child = networks->FirstChildElement(); child; child = child->NextSiblingElement()) {
			GetNetworkProtocol reader;
			child->Accept(&reader);
			if (reader.Key && reader.Description && Named(*child, "Network"))
				ctx.Networks.try_emplace(*reader.Key, child, reader.Protocol);
		}
	}
	if (stateTables) {
		for (auto* child = stateTables->FirstChildElement(); child; child = child->NextSiblingElement()) {
			SignalStateTableProcessor reader;
			child->Accept(&reader);
			auto [name, states] = ReadStateTable(reader);
			ctx.StateTables.try_emplace(std::move(name), std::move(states));
		}
	}
	if (namespaced)
		ctx.ObjectPathPrefix = ObjectPath({}, {ID(), objects ? objects->ID() : "Objects"}) + "/";

	if (task) {
		task->SetProgress(0.0f);
		task->SetStatus("Creating frames from " + std::string(fileName));
	}
	switch (missingNetworkType.GetEnum()) {
	case Frames::FrameType::CAN: ctx.DefaultProtocol = ProtocolCAN; break;
	case Frames::FrameType::LIN: ctx.DefaultProtocol = ProtocolLIN; break;
	case Frames::FrameType::FlexRay: ctx.DefaultProtocol = ProtocolFlexRay; break;
	case Frames::FrameType::Ethernet: ctx.DefaultProtocol = ProtocolEthernet; break;
	default: throw std::runtime_error("Unsupported default network type");
	}

	if (messages) {
		NameCounts messageNames;
		uint64_t index = 0;
		for (auto* child = messages->FirstChildElement("MsgSig"); child;
		     child = child->NextSiblingElement("MsgSig"), ++index) {
			if (task && ctx.MessageCount)
				task->SetProgress(std::min(1.0f, static_cast<float>(index) / static_cast<float>(ctx.MessageCount)));
			// One message that cannot be read or imported never ends the load.
			MsgSigProcessor reader(this);
			try {
				child->Accept(&reader);
				ImportMessage(reader, messageNames);
			} catch (const std::exception& e) {
				Core::Log log("QMDB");
				WarnMsgSig(log, reader) << e.what();
			}
		}
	}

	if (!createChannels)
		return;
	if (task) {
		task->SetProgress(0.0f);
		task->SetStatus("Creating channels from " + std::string(fileName));
	}
	const auto& keys = ctx.ReferencedNetworks;
	for (size_t index = 0; index < keys.size(); ++index) {
		if (task)
			task->SetProgress(static_cast<float>(index) / static_cast<float>(keys.size()));
		const tinyxml2::XMLElement* element = nullptr;
		uint32_t protocol = ctx.DefaultProtocol;
		if (auto it = ctx.Networks.find(keys[index]); it != ctx.Networks.end())
			std::tie(element, protocol) = it->second;
		NetworkProcessor reader(keys[index], this, protocol);
		// One network that cannot be read or imported never ends the load.
		try {
			if (element)
				element->Accept(&reader);
			ImportNetwork(reader);
		} catch (const std::exception& e) {
			Core::Log("QMDB").w() << "Network " << keys[index] << ": " << e.what();
		}
	}
}

// ---------------------------------------------------------------------------------------------
// Load context

const std::shared_ptr<Core::ResolverOwningCollection>& QMDBImpl::GetBaseTypesCollection() {
	LoadContext& ctx = *context;
	if (!ctx.BaseTypesCollection) {
		auto collection = std::make_shared<Core::ResolverOwningCollection>();
		collection->Initialize(ctx.Application, "BaseTypes", std::nullopt, ctx.CreationParameters);
		objects->Add(collection);
		ctx.BaseTypesCollection = std::move(collection);
	}
	return ctx.BaseTypesCollection;
}

const std::string& QMDBImpl::GetBaseTypePath(uint32_t encoding, uint32_t byteOrder, uint64_t bitLength) {
	static const std::string none;
	LoadContext& ctx = *context;
	auto key = std::make_tuple(encoding, byteOrder, bitLength);
	if (auto it = ctx.BaseTypeCache.find(key); it != ctx.BaseTypeCache.end())
		return it->second;
	rt::BaseType config;
	std::string id;
	switch (encoding) {
	case IntUnsigned: config.set_encoding(rt::BaseType::UNSIGNED_INTEGER); id = "Unsigned"; break;
	case IntSigned2C: config.set_encoding(rt::BaseType::SIGNED_2C_INTEGER); id = "2C"; break;
	case IntFloat:
	case IntFloat2: config.set_encoding(rt::BaseType::FLOATING_POINT); id = "Float"; break;
	default: return none;
	}
	switch (byteOrder) {
	case LittleEndian: config.set_byteorder(rt::MSB_LAST); id += " Little"; break;
	case BigEndian: config.set_byteorder(rt::MSB_FIRST); id += " Big"; break;
	default: return none;
	}
	config.set_bitlength(bitLength);
	id += " " + std::to_string(bitLength);
	auto type = Runtime::BaseType::New(config);
	const auto& collection = GetBaseTypesCollection();
	type->Initialize(ctx.Application, id, std::nullopt, ctx.CreationParameters);
	collection->Add(type);
	return ctx.BaseTypeCache.emplace(key, ObjectPath(ctx.ObjectPathPrefix, {collection->ID(), type->ID()}))
	    .first->second;
}

const std::string& QMDBImpl::GetBooleanTypePath() {
	LoadContext& ctx = *context;
	if (!ctx.BooleanTypePath.empty())
		return ctx.BooleanTypePath;
	rt::BaseType config;
	config.set_encoding(rt::BaseType::BOOLEAN);
	config.set_bitlength(1);
	auto type = Runtime::BaseType::New(config);
	const auto& collection = GetBaseTypesCollection();
	type->Initialize(ctx.Application, "Boolean", std::nullopt, ctx.CreationParameters);
	collection->Add(type);
	ctx.BooleanTypePath = ObjectPath(ctx.ObjectPathPrefix, {collection->ID(), type->ID()});
	return ctx.BooleanTypePath;
}

void QMDBImpl::AddNetworkPDUTriggering(std::string_view networkKey, std::string path) {
	if (context->ReferencedNetworkSet.insert(networkKey).second)
		context->ReferencedNetworks.push_back(networkKey);
	context->NetworkPDUTriggerings[networkKey].push_back(std::move(path));
}

void QMDBImpl::AddNetworkFrameTriggering(std::string_view networkKey, std::string path) {
	if (context->ReferencedNetworkSet.insert(networkKey).second)
		context->ReferencedNetworks.push_back(networkKey);
	context->NetworkFrameTriggerings[networkKey].push_back(std::move(path));
}

namespace {
const std::vector<std::string>& Recorded(const std::unordered_map<std::string_view, std::vector<std::string>>* map,
                                         std::string_view key) {
	static const std::vector<std::string> none;
	if (!map)
		return none;
	auto it = map->find(key);
	return it == map->end() ? none : it->second;
}
} // namespace

const std::vector<std::string>& QMDBImpl::GetNetworkFrameTriggerings(std::string_view networkKey) const {
	return Recorded(context ? &context->NetworkFrameTriggerings : nullptr, networkKey);
}

const std::vector<std::string>& QMDBImpl::GetNetworkPDUTriggerings(std::string_view networkKey) const {
	return Recorded(context ? &context->NetworkPDUTriggerings : nullptr, networkKey);
}

// ---------------------------------------------------------------------------------------------
// Conversions

std::pair<std::string, QMDBImpl::StateList> QMDBImpl::ReadStateTable(const SignalStateTableProcessor& table) {
	StateList states;
	states.reserve(table.States.size());
	for (const auto* element : table.States) {
		SignalStateTableStateProcessor state;
		element->Accept(&state);
		states.emplace_back(std::move(state.Text), std::move(state.Value));
	}
	if (table.NumStates && (*table.NumStates < 0 || static_cast<size_t>(*table.NumStates) != states.size())) {
		Core::Log log("QMDB");
		auto& out = log.w();
		if (table.Name.empty())
			out << "A state table";
		else
			out << "The state table '" << table.Name << "'";
		out << " expects to have " << *table.NumStates << " states but actually has " << states.size() << " states.";
	}
	return {table.Name, std::move(states)};
}

std::optional<QMDBImpl::StateList> QMDBImpl::FindStateTable(std::string_view name) const {
	if (!context || name.empty())
		return std::nullopt;
	const auto& tables = context->StateTables;
	auto pieces = Core::Util::String::Split(name, '_');
	if (pieces.size() > 2) {
		std::string shorter;
		for (size_t i = 0; i + 2 < pieces.size(); ++i) {
			if (i)
				shorter += '_';
			shorter += pieces[i];
		}
		if (auto it = tables.find(shorter); it != tables.end())
			return it->second;
	}
	if (auto it = tables.find(std::string(name)); it != tables.end())
		return it->second;
	return std::nullopt;
}

QMDBImpl::ParsedEquation QMDBImpl::ParseEquation(const SignalProcessor& signal, char delimiter, uint32_t& byteOrder,
                                                 uint64_t& startBit) {
	ParsedEquation parsed;
	auto parts = Core::Util::String::Split(signal.Equation, delimiter);
	std::string_view numbers;
	if (parts.size() == 2) {
		parsed.Name = std::string(parts[0]);
		numbers = parts[1];
	} else if (!parts.empty()) {
		numbers = parts[0];
	}
	auto values = Core::Util::String::Split(numbers, ',');
	if (values.size() != 4)
		throw std::runtime_error("Invalid equation " + std::string(signal.Equation));
	using Core::Util::String::To;
	const uint64_t encoding = To<uint64_t>(values[0]);
	const uint64_t order = To<uint64_t>(values[1]);
	const uint64_t start = To<uint64_t>(values[2]);
	const uint64_t length = To<uint64_t>(values[3]);
	// Encodings and byte orders beyond 32 bits name nothing; keep them out of the known values.
	parsed.Encoding = encoding > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(encoding);
	byteOrder = order > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(order);
	startBit = start;
	parsed.BitLength = length;
	return parsed;
}

std::pair<std::string_view, std::string_view> QMDBImpl::DescribeProtocol(uint32_t protocol) {
	static constexpr std::string_view arxml = "If an ARXML is available, import that instead.";
	static constexpr std::pair<std::string_view, std::string_view> protocols[] = {
	    {"CAN", ""},         {"GMLAN", ""},         {"J1850VPW", ""},       {"J1850PWM", ""},
	    {"ISO9141", ""},     {"Keyword2000", ""},   {"ALDL UART", ""},      {"CCD", ""},
	    {"SCI", ""},         {"UBP", ""},           {"BEAN", ""},           {"LIN", ""},
	    {"J1708", ""},       {"JVPW", ""},          {"J1939", ""},          {"FlexRay", arxml},
	    {"MOST", ""},        {"CGI", ""},           {"KLine", ""},          {"SPI", ""},
	    {"I2C", ""},         {"UART", ""},          {"JTAG", ""},           {"UNIO", ""},
	    {"Dallas 1-Wire", ""}, {"Manchester encoded data", ""}, {"SENT", ""}, {"UART", ""},
	    {"raw Ethernet", arxml}, {"CAN FD", ""},    {"FSA", ""},            {"TCP virtual", arxml},
	    {"UDP virtual", arxml}, {"AUTOSAR virtual", arxml},
	};
	if (protocol < 1 || protocol > std::size(protocols))
		return {};
	return protocols[protocol - 1];
}

std::ostream& QMDBImpl::WarnMsgSig(Core::Log& item, const MsgSigProcessor& message) {
	return item.w() << "MsgSig '" << message.Description << "' (" << message.Key << ") ";
}

} // namespace Communication
