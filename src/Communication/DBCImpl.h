#pragma once

#include "Communication/DBC.h"
#include "Core/BytesView.h"
#include "Core/Serialization.h"
#include "Runtime/Value.h"
#include "morvadelle/tarqo/rpc/Runtime/CompuMethod.pb.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace Core {
class Application;
class TaskInterface;
} // namespace Core

namespace Communication {

class ECU;

// The DBC database and its loading. `Load` reads a file through the IO module and hands its
// text to `LoadText`, which reads every statement into a `Document` (a bad statement is
// logged under "DBC" and skipped) and then imports the document into topology objects. A load
// runs on one thread, the load task's; the document is never shared with another thread and
// is replaced by the next load. Names in the document are views into texts the document owns.
class DBCImpl final : public DBC {
public:
	enum class ObjectType : uint32_t { Global = 0, Node = 1, Message = 2, Signal = 3, EnvironmentVariable = 4 };
	enum class AttributeType : uint32_t { Int = 0, Hex = 1, Float = 2, String = 3, Enum = 4 };

	using AttributeMap = std::unordered_map<std::string_view, Runtime::Value>;
	// Byte-wise ordered, each name once.
	using NameSet = std::set<std::string_view>;
	// Value descriptions in file order: each scale has the raw value in both limits and the
	// description as its constant text.
	using DescriptionList = std::vector<morvadelle::tarqo::rpc::Runtime::CompuScale>;
	// Nothing, a signed 64-bit integer (Int, Hex) or a double (Float).
	using Bound = std::variant<std::monostate, int64_t, double>;

	struct Signal {
		AttributeMap Attributes;
		std::string_view Name;
		uint64_t StartBit = 0;
		uint64_t Length = 0;
		double Factor = 1;
		double Offset = 0;
		double Minimum = 0;
		double Maximum = 0;
		char ValueType = '+';
		char ByteOrder = '1';
		std::string_view Unit;
		// As written before the colon, blanks kept: empty, "M ", "m3 ", ...
		std::string_view Multiplexer;
		NameSet Receivers;
	};

	struct Message {
		AttributeMap Attributes;
		std::vector<Signal> Signals;
		// The number as written: what BO_TX_BU_, BA_ and VAL_ statements refer to.
		uint32_t RawID = 0;
		// The CAN identifier: the 29 low bits of the number.
		uint32_t ID = 0;
		bool Extended = false;
		std::string_view Name;
		uint64_t Size = 0;
		NameSet Transmitters;
	};

	struct Node {
		AttributeMap Attributes;
		std::shared_ptr<Communication::ECU> ECU;
	};

	struct AttributeDefinition {
		ObjectType Object = ObjectType::Global;
		AttributeType ValueType = AttributeType::Int;
		Bound Minimum;
		Bound Maximum;
		std::vector<std::string_view> EnumValues;
		Runtime::Value Default;
	};

	struct AttributeAssignment {
		std::string_view Name;
		ObjectType Object = ObjectType::Global;
		uint64_t MessageID = UINT64_MAX;
		std::string_view ObjectName;
		std::string_view Value;
	};

	struct ValueTable {
		std::string_view Name;
		DescriptionList Descriptions;
	};

	struct ValueDescriptionList {
		DescriptionList Descriptions;
		std::string_view SignalName;
		uint32_t MessageID = 0;
	};

	// One parsed file between reading and import.
	class Document {
	public:
		Document();

		std::vector<Message> Messages;
		std::string ObjectPathPrefix;
		Core::Application* Application = nullptr;
		Core::TaskInterface* Task = nullptr;
		Core::Serialization::CreationParameters CreationParameters;
		// (value type, byte order, length) -> path of the shared data type.
		std::map<std::tuple<char, char, uint64_t>, std::string> DataTypeNames;
		std::unordered_map<std::string_view, DescriptionList> ValueTables;
		std::map<std::pair<uint32_t, std::string_view>, DescriptionList> ValueDescriptions;
		// In order of first mention.
		std::vector<std::pair<std::string_view, Node>> Nodes;
		std::unordered_map<std::string_view, AttributeDefinition> AttributeDefinitions;
		AttributeMap Attributes;

		void AppendMessage(Message&& message);
		// By the number as written; null when no message has it.
		Message* FirstMessage(uint64_t rawID);
		Message* LastMessage(uint64_t rawID);
		Node* FindNode(std::string_view name);
		// Adds an empty node when the name is new; `created` tells which.
		Node& NodeFor(std::string_view name, bool* created = nullptr);
		// The texts the views point into: the file text and the statements joined from lines.
		Core::BytesView Text;
		std::string OwnedText;
		std::deque<std::string> JoinedStatements;

	private:
		std::unordered_map<std::string_view, size_t> nodeIndex;
		// First and last index in Messages per number as written.
		std::unordered_map<uint32_t, std::pair<size_t, size_t>> messageIndex;
	};

	DBCImpl() = default;
	~DBCImpl() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// Initialises the resolver part, then finds or creates the children "Objects" and
	// "Topology". Fails with std::bad_weak_ptr when the object is not in shared ownership.
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;
	// The type name only: a saved database reads back empty.
	Core::SerializeResult Serialize() const override;

	std::shared_ptr<Communication::Topology> Topology() const override { return topology; }
	std::shared_ptr<Core::ResolverOwningCollection> Objects() const override { return objects; }

	// Reads the file through the application's IO module and loads it into a new database
	// named after the file. The task (may be null) gets progress and is checked for
	// cancellation once, after the file is read. Any failure is an exception and no database
	// is left behind.
	static std::shared_ptr<DBC> Load(std::string_view path, Core::Application* application, Core::TaskInterface* task,
	                                 bool serialized, bool namespaced, bool createChannels);

	// Reads every statement of the text into a new document and imports it. The first form
	// keeps the buffer's owner alive with the document; the second copies the text.
	void LoadText(const Core::BytesView& text, std::string_view name, Core::Application* application,
	              Core::TaskInterface* task, bool namespaced, bool createChannels);
	void LoadText(std::string_view text, std::string_view name, Core::Application* application,
	              Core::TaskInterface* task, bool namespaced, bool createChannels);
	// The first half of LoadText: a new document with every statement of the text, not imported.
	void ReadText(const Core::BytesView& text, std::string_view name, Core::Application* application,
	              Core::TaskInterface* task, bool namespaced);

	// The document of the last load; null before the first.
	const Document* GetDocument() const noexcept { return document.get(); }

	// Statement parsers. Each throws a std::runtime_error with the statement's failure text,
	// or passes a number conversion's error on.
	static std::optional<Message> ParseMessageStatement(std::string_view statement);
	static Signal ParseSignalStatement(std::string_view line);
	static ValueTable ParseValueTableStatement(std::string_view statement);
	static ValueDescriptionList ParseValueDescriptionStatement(std::string_view statement);
	static DescriptionList ParseValueDescriptionList(std::string_view text);
	static std::pair<std::string_view, AttributeDefinition> ParseAttributeDefinitionStatement(std::string_view text);
	static AttributeAssignment ParseAttributeValueStatement(std::string_view body);
	static Runtime::Value ConvertAttributeValue(const AttributeDefinition& definition,
	                                            const AttributeAssignment& assignment);
	static void StoreAttributeValue(AttributeMap& map, const AttributeAssignment& assignment, Runtime::Value value);

	// Statement handlers that store into the document of the running load.
	void ParseTransmitterStatement(std::string_view text);
	void ReadNodeListStatement(std::string_view statement);
	void AddAttributeDefinition(std::string_view name, AttributeDefinition&& definition);
	void ReadAttributeDefaultStatement(std::string_view statement);
	void ReadAttributeValueStatement(std::string_view statement);

	// The text of an object type in messages ("Global", "Node", ..., "Unknown object type").
	static std::string_view ObjectTypeText(ObjectType type);

private:
	void ReadStatements(std::string_view text);
	void ImportDocument(std::string_view databaseName, bool createChannels);

	std::shared_ptr<Communication::Topology> topology;
	std::shared_ptr<Core::ResolverOwningCollection> objects;
	std::unique_ptr<Document> document;
};

} // namespace Communication
