// The AUTOSAR ECU configuration schema as the generated pool sees it: files, declarations, a
// sample of fields, wire forms and the proto3 behaviours the configuration readers rely on.
// The tables live in tests/data/AUTOSARSchema and are shared with the Python tests.
#include "morvadelle/tarqo/rpc/AUTOSAR/Com.pb.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/IpduM.pb.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/TcpIp.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace gp = google::protobuf;
namespace rpc = morvadelle::tarqo::rpc::AUTOSAR;

namespace {

const std::string kPackage = "morvadelle.tarqo.rpc.AUTOSAR.";

// Non-comment, non-empty lines of a data table.
std::vector<std::string> DataLines(const std::string& name) {
	const char* root = std::getenv("TARQO_SOURCE_DIR");
	std::ifstream in(std::string(root ? root : ".") + "/tests/data/AUTOSARSchema/" + name);
	EXPECT_TRUE(in.good()) << name;
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);)
		if (!line.empty() && line[0] != '#')
			lines.push_back(line);
	return lines;
}

std::string Trim(const std::string& s) {
	const auto b = s.find_first_not_of(' ');
	return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string ToHex(const std::string& bytes) {
	static const char digits[] = "0123456789ABCDEF";
	std::string out;
	for (unsigned char c : bytes) {
		if (!out.empty())
			out += ' ';
		out += digits[c >> 4];
		out += digits[c & 15];
	}
	return out;
}

std::string FromHex(const std::string& hex) {
	std::istringstream in(hex);
	std::string bytes;
	for (std::string byte; in >> byte;)
		bytes += static_cast<char>(std::stoi(byte, nullptr, 16));
	return bytes;
}

std::unique_ptr<gp::Message> NewMessage(const std::string& name) {
	const auto* d = gp::DescriptorPool::generated_pool()->FindMessageTypeByName(kPackage + name);
	if (!d)
		return nullptr;
	return std::unique_ptr<gp::Message>(gp::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

const std::vector<std::string> kModuleImports = {
    "Can",   "CanIf",  "CanTp",  "CanTrcv", "Com",   "Dcm",  "Det",  "EcuC", "Eth",   "EthIf",   "EthTrcv",
    "EthSwt", "Fr",    "FrIf",   "FrTrcv",  "IpduM", "PduR", "SoAd", "TcpIp", "WEth", "WEthTrcv"};

TEST(AUTOSARSchema, FilesDeclareWhatTheyShould) {
	const auto* pool = gp::DescriptorPool::generated_pool();
	const auto rows = DataLines("files.txt");
	ASSERT_EQ(rows.size(), 22u);
	for (const auto& row : rows) {
		std::istringstream in(row);
		std::string name;
		int messages, nestedEnums, fileEnums, choices;
		in >> name >> messages >> nestedEnums >> fileEnums >> choices;
		SCOPED_TRACE(name);
		const auto* file = pool->FindFileByName("morvadelle/tarqo/rpc/AUTOSAR/" + name + ".proto");
		ASSERT_NE(file, nullptr);
		EXPECT_EQ(file->package(), "morvadelle.tarqo.rpc.AUTOSAR");
		EXPECT_EQ(file->syntax(), gp::FileDescriptor::SYNTAX_PROTO3);
		EXPECT_TRUE(file->options().go_package().ends_with("/tarqo/rpc/autosar"));
		EXPECT_EQ(file->service_count(), 0);
		EXPECT_EQ(file->message_type_count(), messages);
		EXPECT_EQ(file->enum_type_count(), fileEnums);
		int nested = 0, withOneof = 0;
		for (int i = 0; i < file->message_type_count(); ++i) {
			const auto* m = file->message_type(i);
			EXPECT_EQ(pool->FindMessageTypeByName(m->full_name()), m);
			EXPECT_EQ(m->nested_type_count(), 0) << m->name();
			nested += m->enum_type_count();
			for (int e = 0; e < m->enum_type_count(); ++e)
				EXPECT_EQ(pool->FindEnumTypeByName(m->enum_type(e)->full_name()), m->enum_type(e));
			if (m->oneof_decl_count()) {
				++withOneof;
				// A choice container holds one oneof and nothing outside it.
				ASSERT_EQ(m->oneof_decl_count(), 1) << m->name();
				EXPECT_EQ(m->oneof_decl(0)->name(), m->name().substr(0, m->name().size() - 4) + "OneOfDecl");
				EXPECT_EQ(m->oneof_decl(0)->field_count(), m->field_count());
			}
			if (name == "ECUConfiguration")
				continue;
			std::set<int> numbers;
			for (int f = 0; f < m->field_count(); ++f)
				numbers.insert(m->field(f)->number());
			EXPECT_TRUE(numbers.empty() || (*numbers.begin() == 1 && *numbers.rbegin() == m->field_count()))
			    << m->name() << " numbers its fields with gaps";
		}
		EXPECT_EQ(nested, nestedEnums);
		EXPECT_EQ(withOneof, choices);
		if (name == "ECUConfiguration") {
			ASSERT_EQ(file->dependency_count(), 21);
			for (int i = 0; i < 21; ++i)
				EXPECT_EQ(file->dependency(i)->name(), "morvadelle/tarqo/rpc/AUTOSAR/" + kModuleImports[i] + ".proto");
		} else {
			EXPECT_EQ(file->dependency_count(), 0);
			// The module's top-level container comes last.
			EXPECT_EQ(file->message_type(messages - 1)->name(), name + "Type");
		}
	}
}

TEST(AUTOSARSchema, SampledFields) {
	const auto rows = DataLines("fields.txt");
	ASSERT_GT(rows.size(), 100u);
	for (const auto& row : rows) {
		SCOPED_TRACE(row);
		std::istringstream in(row);
		std::string message, field, type, label;
		int number = 0;
		in >> message >> field >> number >> type >> label;
		const auto* m = gp::DescriptorPool::generated_pool()->FindMessageTypeByName(kPackage + message);
		ASSERT_NE(m, nullptr);
		const auto* f = m->FindFieldByName(field);
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(f->number(), number);
		if (f->message_type())
			EXPECT_EQ(kPackage + type, f->message_type()->full_name());
		else if (f->enum_type())
			EXPECT_EQ(kPackage + type, f->enum_type()->full_name());
		else
			EXPECT_EQ(type, f->type_name());
		EXPECT_EQ(label == "repeated", f->is_repeated());
		if (label.starts_with("oneof:")) {
			ASSERT_NE(f->containing_oneof(), nullptr);
			EXPECT_EQ(f->containing_oneof()->name(), label.substr(6));
		} else {
			EXPECT_EQ(f->containing_oneof(), nullptr);
		}
	}
}

TEST(AUTOSARSchema, EnumValues) {
	const auto rows = DataLines("enums.txt");
	for (const auto& row : rows) {
		SCOPED_TRACE(row);
		std::istringstream in(row);
		std::string scope, literal;
		int number = -1;
		in >> scope >> literal >> number;
		const auto* value = gp::DescriptorPool::generated_pool()->FindEnumValueByName(kPackage + literal);
		if (scope != "-") {
			const auto* e = gp::DescriptorPool::generated_pool()->FindEnumTypeByName(kPackage + scope);
			ASSERT_NE(e, nullptr);
			value = e->FindValueByName(literal);
		}
		ASSERT_NE(value, nullptr);
		EXPECT_EQ(value->number(), number);
	}
}

TEST(AUTOSARSchema, WireForms) {
	for (const auto& row : DataLines("wire.txt")) {
		SCOPED_TRACE(row);
		const auto bar1 = row.find('|'), bar2 = row.rfind('|');
		auto message = NewMessage(Trim(row.substr(0, bar1)));
		ASSERT_TRUE(message);
		ASSERT_TRUE(gp::TextFormat::ParseFromString(row.substr(bar1 + 1, bar2 - bar1 - 1), message.get()));
		const std::string hex = Trim(row.substr(bar2 + 1));
		EXPECT_EQ(ToHex(message->SerializeAsString()), hex);
		auto parsed = NewMessage(message->GetDescriptor()->name());
		ASSERT_TRUE(parsed->ParseFromString(FromHex(hex)));
		EXPECT_EQ(ToHex(parsed->SerializeAsString()), hex);
		EXPECT_EQ(parsed->DebugString(), message->DebugString());
	}
}

TEST(AUTOSARSchema, PackageScopeNamesAreUnique) {
	// Top-level messages, file-level enums and their values all share the package scope.
	std::map<std::string, std::string> owner;
	std::vector<std::string> files = kModuleImports;
	files.push_back("ECUConfiguration");
	for (const auto& name : files) {
		const auto* file = gp::DescriptorPool::generated_pool()->FindFileByName("morvadelle/tarqo/rpc/AUTOSAR/" + name + ".proto");
		ASSERT_NE(file, nullptr) << name;
		auto claim = [&](const std::string& symbol) {
			EXPECT_TRUE(owner.emplace(symbol, name).second) << symbol << " in " << name << " and " << owner[symbol];
		};
		for (int i = 0; i < file->message_type_count(); ++i)
			claim(file->message_type(i)->name());
		for (int i = 0; i < file->enum_type_count(); ++i) {
			claim(file->enum_type(i)->name());
			for (int v = 0; v < file->enum_type(i)->value_count(); ++v)
				claim(file->enum_type(i)->value(v)->name());
		}
	}
	// 429 messages, 8 file-level enums and their 32 values
	EXPECT_EQ(owner.size(), 469u);
}

TEST(AUTOSARSchema, DeclarationOrderIsNotWireOrder) {
	const auto* contained = rpc::IpduMContainedRxPduType::descriptor();
	std::vector<int> declared;
	for (int i = 0; i < contained->field_count(); ++i)
		declared.push_back(contained->field(i)->number());
	EXPECT_EQ(declared, (std::vector<int>{8, 1, 9, 2, 10, 3, 7, 4, 5, 6, 11}));
	const auto* root = gp::DescriptorPool::generated_pool()->FindMessageTypeByName(kPackage + "ECUConfiguration");
	ASSERT_NE(root, nullptr);
	std::vector<std::string> rootOrder;
	for (int i = 0; i < root->field_count(); ++i)
		rootOrder.push_back(root->field(i)->name() + "=" + std::to_string(root->field(i)->number()));
	EXPECT_EQ(rootOrder, (std::vector<std::string>{"CanIf=8",    "CanTp=12",   "Com=15",     "Dcm=22",   "Det=24",
	                                                "EcuC=29",    "EthIf=33",   "FrIf=44",    "PduR=74",  "CanTrcv=13",
	                                                "Can=7",      "EthSwt=35",  "EthTrcv=37", "Eth=32",   "FrTrcv=49",
	                                                "Fr=42",      "IpduM=53",   "SoAd=81",    "TcpIp=85", "WEthTrcv=93",
	                                                "WEth=92"}));
}

TEST(AUTOSARSchema, UnknownDataIsKept) {
	struct Case {
		const char* message;
		const char* in;  // hex read
		const char* out; // hex written back
	};
	const Case cases[] = {
	    {"ECUConfiguration", "08 05 EA 01 00", "EA 01 00 08 05"},        // field 1 is no module
	    {"IpduMContainerRxPduType", "20 07", "20 07"},                    // an enum number without a name
	    {"IpduMContainerRxPduType", "20 FF FF FF FF FF FF FF FF FF 01", "20 FF FF FF FF FF FF FF FF FF 01"},
	    {"TcpIpIpV6ConfigExtHeaderFilterType", "08 2B 08 3C", "0A 02 2B 3C"}, // unpacked in, packed out
	    {"TcpIpIpVXCtrlType", "0A 00 12 00", "12 00"},                   // the member read last wins
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.in);
		auto m = NewMessage(c.message);
		ASSERT_TRUE(m->ParseFromString(FromHex(c.in)));
		EXPECT_EQ(ToHex(m->SerializeAsString()), c.out);
	}
	rpc::IpduMContainerRxPduType rx;
	ASSERT_TRUE(rx.ParseFromString(FromHex("20 07")));
	EXPECT_EQ(static_cast<int>(rx.ipdumcontainerheadersize()), 7);
	rpc::TcpIpIpVXCtrlType ctrl;
	ASSERT_TRUE(ctrl.ParseFromString(FromHex("0A 00 12 00")));
	EXPECT_EQ(ctrl.TcpIpIpVXCtrlOneOfDecl_case(), rpc::TcpIpIpVXCtrlType::kTcpIpIpV6Ctrl);
	EXPECT_FALSE(ctrl.has_tcpipipv4ctrl());
}

TEST(AUTOSARSchema, InvalidUtf8DoesNotParseBack) {
	rpc::ComSignalType signal;
	signal.set_comsignalinitvalue("\xff\xfe");
	const std::string bytes = signal.SerializeAsString(); // written, with an error logged
	EXPECT_FALSE(bytes.empty());
	rpc::ComSignalType back;
	EXPECT_FALSE(back.ParseFromString(bytes));
	// The same bytes deep inside a whole configuration make it fail as a whole.
	auto root = NewMessage("ECUConfiguration");
	const auto* comField = root->GetDescriptor()->FindFieldByName("Com");
	auto* com = static_cast<rpc::ComType*>(root->GetReflection()->MutableMessage(root.get(), comField));
	*com->mutable_comconfig()->add_comsignal() = signal;
	auto back2 = NewMessage("ECUConfiguration");
	EXPECT_FALSE(back2->ParseFromString(root->SerializeAsString()));
}

} // namespace
