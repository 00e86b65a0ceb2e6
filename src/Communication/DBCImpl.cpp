#include "Communication/DBCImpl.h"

#include "Communication/DBCText.h"
#include "Communication/ObjectPath.h"
#include "Communication/Topology.h"
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ModuleManager.h"
#include "Core/ReferenceResolution.h"
#include "Core/ResolverCollection.h"
#include "Core/Serializer.h"
#include "Core/SerializerKeys.h"
#include "Core/Task.h"
#include "Core/Util/String.h"
#include "IO/Filesystem.h"
#include "IO/Module.h"
#include "IO/Util/Util.h"

#include <algorithm>
#include <stdexcept>

namespace Communication {

namespace {

const Core::EmptySerializer<DBC, false> dbcSerializer{Core::SerializerKeys::Of("Communication::DBC")};

using DBCText::Trim;

std::string_view WithoutCR(std::string_view line) {
	if (!line.empty() && line.back() == '\r')
		line.remove_suffix(1);
	return line;
}

size_t CountQuotes(std::string_view text) {
	return static_cast<size_t>(std::count(text.begin(), text.end(), '"'));
}

enum class Keyword { ValueTable, ValueDescription, Message, Transmitter, AttributeDefinition, AttributeDefault,
	                 AttributeValue, NodeList };

struct KeywordRow {
	std::string_view prefix;
	Keyword keyword;
	bool needsSemicolon;
};

// Compared in this order; the first prefix the statement begins with decides.
constexpr KeywordRow Keywords[] = {
    {"VAL_TABLE_ ", Keyword::ValueTable, true},
    {"VAL_ ", Keyword::ValueDescription, true},
    {"BO_ ", Keyword::Message, false},
    {"BO_TX_BU_ ", Keyword::Transmitter, true},
    {"BA_DEF_ ", Keyword::AttributeDefinition, true},
    {"BA_DEF_DEF_ ", Keyword::AttributeDefault, true},
    {"BA_ ", Keyword::AttributeValue, true},
    {"BU_:", Keyword::NodeList, false},
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Document

DBCImpl::Document::Document() : CreationParameters(Core::Serialization::CreationParameters::Default()) {}

void DBCImpl::Document::AppendMessage(Message&& message) {
	size_t index = Messages.size();
	auto [it, inserted] = messageIndex.try_emplace(message.RawID, index, index);
	if (!inserted)
		it->second.second = index;
	Messages.push_back(std::move(message));
}

DBCImpl::Message* DBCImpl::Document::FirstMessage(uint64_t rawID) {
	if (rawID > UINT32_MAX)
		return nullptr;
	auto it = messageIndex.find(static_cast<uint32_t>(rawID));
	return it == messageIndex.end() ? nullptr : &Messages[it->second.first];
}

DBCImpl::Message* DBCImpl::Document::LastMessage(uint64_t rawID) {
	if (rawID > UINT32_MAX)
		return nullptr;
	auto it = messageIndex.find(static_cast<uint32_t>(rawID));
	return it == messageIndex.end() ? nullptr : &Messages[it->second.second];
}

DBCImpl::Node* DBCImpl::Document::FindNode(std::string_view name) {
	auto it = nodeIndex.find(name);
	return it == nodeIndex.end() ? nullptr : &Nodes[it->second].second;
}

DBCImpl::Node& DBCImpl::Document::NodeFor(std::string_view name, bool* created) {
	auto [it, inserted] = nodeIndex.try_emplace(name, Nodes.size());
	if (inserted)
		Nodes.emplace_back(name, Node{});
	if (created)
		*created = inserted;
	return Nodes[it->second].second;
}

// ---------------------------------------------------------------------------------------------
// The database object

std::shared_ptr<DBC> DBC::New() {
	return std::make_shared<DBCImpl>();
}

DBCImpl::~DBCImpl() {
	document.reset();
	objects.reset();
	topology.reset();
}

const std::type_info& DBCImpl::GetTypeInfo() const {
	return typeid(DBC);
}

const void* DBCImpl::GetMostDerived() const {
	return static_cast<const DBCImpl*>(this);
}

void DBCImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                         const Core::Serialization::CreationParameters& params) {
	ResolverObject::Initialize(app, id, uuid, params);
	// The database's topology only lists what "Objects" owns.
	auto children = FindOrCreateChildren(app, params, "Objects", false);
	objects = std::move(children.collection);
	topology = std::move(children.topology);
}

Core::SerializeResult DBCImpl::Serialize() const {
	const auto& key = Core::SerializerKeys::Of("Communication::DBC");
	return std::string(key.package) + "." + std::string(key.name);
}

std::shared_ptr<DBC> DBCImpl::Load(std::string_view path, Core::Application* application, Core::TaskInterface* task,
                                   bool serialized, bool namespaced, bool createChannels) {
	if (!application)
		throw std::runtime_error("Cannot load a DBC file without an application");
	auto manager = application->GetModuleManager();
	auto io = manager ? std::dynamic_pointer_cast<IO::Module>(manager->GetModule("IO")) : nullptr;
	if (!io)
		throw std::runtime_error("IO module not available");
	auto [filesystem, inner] = io->ResolveFilesystemPath(path);
	Core::BytesView contents = IO::Util::LoadFile(*filesystem, inner, task);
	if (task)
		task->CheckCancel();

	auto database = std::make_shared<DBCImpl>();
	std::string name = filesystem->GetFilenameOfPath(inner);
	auto parameters = Core::Serialization::CreationParameters::Default();
	parameters.ShouldBeSerialized = serialized;
	database->Initialize(application, name, std::nullopt, parameters);
	database->LoadText(contents, name, application, task, namespaced, createChannels);
	return database;
}

void DBCImpl::ReadText(const Core::BytesView& text, std::string_view name, Core::Application* application,
                       Core::TaskInterface* task, bool namespaced) {
	SetID(name);
	document = std::make_unique<Document>();
	document->Application = application;
	document->Task = task;
	document->CreationParameters.ShouldBeSerialized = Serialized();
	if (namespaced)
		document->ObjectPathPrefix = ObjectPath({}, {ID(), objects ? objects->ID() : "Objects"}) + "/";
	if (task) {
		task->SetStatus("Parsing " + std::string(name));
		task->SetProgress(0.0f);
	}
	if (text.Owner()) {
		document->Text = text;
	} else {
		document->OwnedText.assign(reinterpret_cast<const char*>(text.data()), text.size());
		document->Text = Core::BytesView(document->OwnedText.data(), document->OwnedText.size());
	}
	ReadStatements(std::string_view(reinterpret_cast<const char*>(document->Text.data()), document->Text.size()));
}

void DBCImpl::LoadText(const Core::BytesView& text, std::string_view name, Core::Application* application,
                       Core::TaskInterface* task, bool namespaced, bool createChannels) {
	ReadText(text, name, application, task, namespaced);
	std::string_view databaseName = name;
	if (databaseName.size() >= 4 && DBCText::EqualNoCase(databaseName.substr(databaseName.size() - 4), ".dbc"))
		databaseName.remove_suffix(4);
	ImportDocument(databaseName, createChannels);
}

void DBCImpl::LoadText(std::string_view text, std::string_view name, Core::Application* application,
                       Core::TaskInterface* task, bool namespaced, bool createChannels) {
	LoadText(Core::BytesView(text.data(), text.size()), name, application, task, namespaced, createChannels);
}

// ---------------------------------------------------------------------------------------------
// Statement reader

void DBCImpl::ReadStatements(std::string_view text) {
	if (text.empty())
		return;
	Document& doc = *document;
	Core::TaskInterface* task = doc.Task;
	const auto lines = Core::Util::String::Split(text, '\n');
	const size_t count = lines.size();
	auto progress = [&](size_t index) {
		if (task)
			task->SetProgress(static_cast<float>(static_cast<double>(index) / static_cast<double>(count)));
	};

	size_t i = 0;
	while (i < count) {
		progress(i);
		std::string_view line = WithoutCR(lines[i]);
		if (line.empty()) {
			++i;
			continue;
		}
		// The index of the last line the statement has taken in, which a warning quotes.
		size_t last = i;
		try {
			std::string_view statement = line;
			std::string joined;
			size_t quotes = CountQuotes(line);
			if (quotes % 2) {
				joined.assign(line);
				while (quotes % 2) {
					if (last + 1 >= count)
						throw std::runtime_error("EOF reached looking for \" starting at line " + std::to_string(i));
					++last;
					std::string_view next = WithoutCR(lines[last]);
					joined += ' ';
					joined += next;
					quotes += CountQuotes(next);
				}
				statement = joined;
			}

			const KeywordRow* row = nullptr;
			for (const auto& candidate : Keywords)
				if (statement.starts_with(candidate.prefix)) {
					row = &candidate;
					break;
				}
			if (!row) {
				i = last + 1;
				continue;
			}

			if (row->needsSemicolon && statement.find(';') == std::string_view::npos) {
				if (joined.empty())
					joined.assign(statement);
				const size_t searchStart = last;
				while (true) {
					if (last + 1 >= count)
						throw std::runtime_error("EOF reached looking for ; starting at line " +
						                         std::to_string(searchStart));
					++last;
					std::string_view next = WithoutCR(lines[last]);
					joined += ' ';
					joined += next;
					if (next.find(';') != std::string_view::npos)
						break;
				}
				statement = joined;
			}
			if (!joined.empty()) {
				// Names of the statement stay readable through the import.
				doc.JoinedStatements.push_back(std::move(joined));
				statement = doc.JoinedStatements.back();
			}

			switch (row->keyword) {
			case Keyword::ValueTable: {
				auto table = ParseValueTableStatement(statement);
				doc.ValueTables[table.Name] = std::move(table.Descriptions);
				break;
			}
			case Keyword::ValueDescription: {
				auto list = ParseValueDescriptionStatement(statement);
				doc.ValueDescriptions[{list.MessageID, list.SignalName}] = std::move(list.Descriptions);
				break;
			}
			case Keyword::Message: {
				auto message = ParseMessageStatement(statement);
				if (!message)
					break;
				while (last + 1 < count) {
					std::string_view signalLine = Trim(lines[last + 1]);
					if (!signalLine.starts_with("SG_ "))
						break;
					++last;
					progress(last);
					message->Signals.push_back(ParseSignalStatement(signalLine));
				}
				doc.AppendMessage(std::move(*message));
				break;
			}
			case Keyword::Transmitter:
				ParseTransmitterStatement(Trim(statement.substr(10)));
				break;
			case Keyword::AttributeDefinition: {
				auto [name, definition] = ParseAttributeDefinitionStatement(Trim(statement.substr(8)));
				AddAttributeDefinition(name, std::move(definition));
				break;
			}
			case Keyword::AttributeDefault:
				ReadAttributeDefaultStatement(statement);
				break;
			case Keyword::AttributeValue:
				ReadAttributeValueStatement(statement);
				break;
			case Keyword::NodeList:
				ReadNodeListStatement(statement);
				break;
			}
		} catch (const std::exception& e) {
			Core::Log("DBC").w() << e.what() << " while parsing " << lines[last];
		} catch (...) {
			Core::Log("DBC").w() << "Unknown error while parsing " << lines[last];
		}
		i = last + 1;
	}
}

} // namespace Communication
