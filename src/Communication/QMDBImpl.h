#pragma once

#include "Communication/QMDB.h"
#include "Core/Logger.h"
#include "Core/Serialization.h"
#include "Frames/FrameType.h"
#include "morvadelle/tarqo/rpc/Communication/Triggering.pb.h"

#include <tinyxml2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Core {
class Application;
class TaskInterface;
} // namespace Core

namespace Communication {

class ISignal;
class QMDBImpl;

// Readers of the QMDB XML format. Each is a tinyxml2 visitor started with the element's Accept
// on the element it reads; it goes on only into the elements it descends through and records
// the texts it knows. Texts are views into the parsed document and live as long as it does.
// A reader is made, used and dropped on the load's thread.

// One child of "Networks": its key, description and protocol number.
class GetNetworkProtocol : public tinyxml2::XMLVisitor {
public:
	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;

	std::optional<std::string_view> Key;
	std::optional<std::string_view> Description;
	uint32_t Protocol = 0;
	bool IsNetwork = false;
};

// A "Network" element, read when its channel is created.
class NetworkProcessor : public tinyxml2::XMLVisitor {
public:
	NetworkProcessor(std::string_view key, QMDBImpl* owner, uint32_t protocol)
	    : Key(key), Owner(owner), Protocol(protocol) {}
	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;

	std::optional<std::string_view> Description;
	std::optional<std::string_view> NetworkName;
	std::string_view Key;
	std::string_view BaudRate;
	std::string_view BaudRateSecondary;
	QMDBImpl* Owner = nullptr;
	uint32_t Protocol = 0;
};

// One "MsgSig": the message's identification, frame settings, byte patterns and signals.
class MsgSigProcessor : public tinyxml2::XMLVisitor {
public:
	// A message that cannot become a frame as written.
	class ImportFailureException : public std::runtime_error {
	public:
		using std::runtime_error::runtime_error;
	};

	explicit MsgSigProcessor(QMDBImpl* owner) : Owner(owner) {}
	// Fails with the number conversion's error for a "ByteString" name without a byte index.
	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;

	std::string_view Description;
	std::string_view NetworkKey;
	std::string_view Key;
	std::optional<uint64_t> ExpectedLength;
	bool XtdFrame = false;
	bool XtdDontCare = false;
	std::unordered_map<uint32_t, std::string_view> ByteStrings;
	std::vector<const tinyxml2::XMLElement*> Signals;
	QMDBImpl* Owner = nullptr;
};

// One "Signal" of a message. Numbers and ranges stay texts until the signal is imported.
class SignalProcessor : public tinyxml2::XMLVisitor {
public:
	SignalProcessor(QMDBImpl* owner, std::shared_ptr<Core::ResolverOwningCollection> message = {})
	    : Owner(owner), Message(std::move(message)) {}
	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;

	QMDBImpl* Owner = nullptr;
	std::string_view Description;
	std::string_view Equation;
	std::string_view Format;
	std::string_view Key;
	std::string_view LowerRange;
	std::string_view UnitString;
	std::string_view UpperRange;
	std::string_view StateEncodedPlusAnalogData;
	std::string_view NumOffset = "0";
	std::string_view NumScaling = "1";
	uint32_t ValueType = 0;
	const tinyxml2::XMLElement* StateTable = nullptr;
	// The collection of the message the signal belongs to.
	std::shared_ptr<Core::ResolverOwningCollection> Message;
};

// A "StateTable", global or of a signal.
class SignalStateTableProcessor : public tinyxml2::XMLVisitor {
public:
	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;

	std::string Name;
	std::optional<int32_t> NumStates;
	std::vector<const tinyxml2::XMLElement*> States;
};

// One "State" of a state table.
class SignalStateTableStateProcessor : public tinyxml2::XMLVisitor {
public:
	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override;

	std::string Text;
	std::string Value;
};

// The QMDB database and its loading. `Load` reads and parses a file and imports it into a new
// database; `ImportDocument` reads the networks and global state tables into the load context
// and walks the messages. A load runs on one thread, the load task's, and takes no lock of its
// own. The load context stays with the object after the load; its views into the document are
// stale by then and nothing reads them.
class QMDBImpl final : public QMDB {
public:
	// The "Protocol" numbers of networks (1 to 34 are known, see DescribeProtocol).
	enum Protocols : uint32_t {
		ProtocolCAN = 1,
		ProtocolLIN = 12,
		ProtocolFlexRay = 16,
		ProtocolEthernet = 29,
		ProtocolCANFD = 30,
	};
	// The integer encoding of a signal equation; 2 and others have no data type.
	enum IntTypes : uint32_t { IntUnsigned = 0, IntSigned2C = 1, IntFloat = 3, IntFloat2 = 4 };
	// The byte order of a signal equation.
	enum EndianTypes : uint32_t { LittleEndian = 0, BigEndian = 1 };

	using StateList = std::vector<std::pair<std::string, std::string>>;

	// Where a signal lies in its message; SignalRef empty and Signal null for a skipped signal.
	struct SignalPlacement {
		uint64_t BitLength = 0;
		uint64_t StartBit = 0;
		uint32_t ByteOrder = BigEndian;
		std::string SignalRef;
		ISignal* Signal = nullptr;
	};

	// How often each name was used so far in one scope (a load's messages, a message's
	// signals), keyed by the lower-cased name.
	using NameCounts = std::unordered_map<std::string, size_t>;

	struct ParsedEquation {
		std::string Name;
		uint64_t BitLength = 0;
		uint32_t Encoding = 0;
	};

	// The working record of one load.
	struct LoadContext {
		LoadContext();

		uint64_t MessageCount = 0;
		uint32_t DefaultProtocol = 0;
		std::string ObjectPathPrefix;
		std::unordered_map<std::string_view, std::pair<const tinyxml2::XMLElement*, uint32_t>> Networks;
		std::unordered_map<std::string, StateList> StateTables;
		// In order of first use.
		std::vector<std::string_view> ReferencedNetworks;
		std::unordered_set<std::string_view> ReferencedNetworkSet;
		std::unordered_map<std::string_view, std::vector<std::string>> NetworkFrameTriggerings;
		std::unordered_map<std::string_view, std::vector<std::string>> NetworkPDUTriggerings;
		std::map<std::tuple<uint32_t, uint32_t, uint64_t>, std::string> BaseTypeCache;
		std::shared_ptr<Core::ResolverOwningCollection> BaseTypesCollection;
		std::string BooleanTypePath;
		Core::Application* Application = nullptr;
		Core::Serialization::CreationParameters CreationParameters;
		Core::TaskInterface* Task = nullptr;
	};

	QMDBImpl() = default;
	~QMDBImpl() override;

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

	// Reads the file through the application's IO module, parses it and imports it into a new
	// database named after the file. The task (may be null) gets status and progress and is
	// checked for cancellation once the file is parsed. Any failure is an exception and no
	// database is left behind.
	static std::shared_ptr<QMDB> Load(std::string_view path, Core::Application* application, Core::TaskInterface* task,
	                                  bool serialized, bool namespaced, Frames::FrameType missingNetworkType,
	                                  bool createChannels);
	// Parses an XML text (a runtime error with the XML library's text when it is not well formed).
	static std::unique_ptr<tinyxml2::XMLDocument> Parse(std::string_view text);

	void ImportDocument(const tinyxml2::XMLDocument& document, std::string_view fileName,
	                    Core::Application* application, Core::TaskInterface* task, bool namespaced,
	                    Frames::FrameType missingNetworkType, bool createChannels);

	// Null before the first import.
	const LoadContext* Context() const noexcept { return context.get(); }

	// Load-context operations of the running load.
	const std::shared_ptr<Core::ResolverOwningCollection>& GetBaseTypesCollection();
	// Empty for an encoding or byte order without a data type.
	const std::string& GetBaseTypePath(uint32_t encoding, uint32_t byteOrder, uint64_t bitLength);
	const std::string& GetBooleanTypePath();
	void AddNetworkPDUTriggering(std::string_view networkKey, std::string path);
	void AddNetworkFrameTriggering(std::string_view networkKey, std::string path);
	const std::vector<std::string>& GetNetworkFrameTriggerings(std::string_view networkKey) const;
	const std::vector<std::string>& GetNetworkPDUTriggerings(std::string_view networkKey) const;

	// The table's name and its (text, value) pairs; a state count other than "NumStates" is
	// only warned about.
	static std::pair<std::string, StateList> ReadStateTable(const SignalStateTableProcessor& table);
	// A copy of the global state table a signal's table name refers to: first the name without
	// its last two "_" suffixes (when it has them), then the whole name.
	std::optional<StateList> FindStateTable(std::string_view name) const;
	// Splits "name<delimiter>encoding,byte order,start bit,bit length"; a runtime error
	// "Invalid equation ..." unless there are four numbers, the conversion's error for a bad one.
	static ParsedEquation ParseEquation(const SignalProcessor& signal, char delimiter, uint32_t& byteOrder,
	                                    uint64_t& startBit);
	// Builds the objects of one message (signals, I-PDU, frame and their triggerings) and records
	// its triggerings for its network. What cannot be imported is warned about under "QMDB".
	void ImportMessage(const MsgSigProcessor& message, NameCounts& messageNames);
	// Builds the CAN channel and cluster of one referenced network with the triggerings the
	// messages recorded for it; other protocols are warned about and skipped.
	void ImportNetwork(const NetworkProcessor& network);
	// One byte pattern ("F0", "1X", "b#1X0") as a filter of a byte position; nothing for an
	// empty text. ImportFailureException for a character outside the pattern's alphabet or more
	// digits than 32 bits hold.
	static std::optional<morvadelle::tarqo::rpc::Communication::ByteFilter> ParseByteString(uint64_t position,
	                                                                                     std::string_view text);
	// Builds one signal (its collection, compu method and ISignal) under the message's
	// collection; a signal that cannot be read is warned about and skipped.
	SignalPlacement ImportSignal(const SignalProcessor& signal, NameCounts& signalNames);

	// Display name and note of a protocol number; both empty outside 1 to 34.
	static std::pair<std::string_view, std::string_view> DescribeProtocol(uint32_t protocol);
	// Starts a warning under "QMDB" with "MsgSig '<Description>' (<Key>) "; the caller ends it.
	static std::ostream& WarnMsgSig(Core::Log& item, const MsgSigProcessor& message);

private:
	std::shared_ptr<Communication::Topology> topology;
	std::shared_ptr<Core::ResolverOwningCollection> objects;
	std::unique_ptr<LoadContext> context;
};

} // namespace Communication
