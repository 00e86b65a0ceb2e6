#include "AUTOSAR/Foundation/SwBaseTypeProcessor.h"

#include "AUTOSAR/Foundation/TextReaders.h"

namespace AUTOSAR::Foundation {

Runtime::Config::BaseType::Encodings ParseBaseTypeEncoding(const char* text) {
	using Encodings = Runtime::Config::BaseType::Encodings;
	if (!text)
		return Encodings::BaseType_Encodings_UNSIGNED_INTEGER;
	std::string_view value = text;
	if (value == "2C")
		return Encodings::BaseType_Encodings_SIGNED_2C_INTEGER;
	if (value == "BOOLEAN")
		return Encodings::BaseType_Encodings_BOOLEAN;
	if (value == "IEEE754" || value == "IEEE-FLOATING-TYPE")
		return Encodings::BaseType_Encodings_FLOATING_POINT;
	if (value == "UTF-8")
		return Encodings::BaseType_Encodings_STRING_UTF8;
	if (value == "UCS-2")
		return Encodings::BaseType_Encodings_STRING_UCS2;
	if (value == "NONE" || value == "UNSIGNED" || value == "VOID")
		return Encodings::BaseType_Encodings_UNSIGNED_INTEGER;
	if (EqualsIgnoringCase(value, "big-endian"))
		Core::Log("ARXML").d() << "BASE-TYPE-ENCODING extension '" << value << "' treated as unsigned integer";
	else
		Core::Log("ARXML").w() << "Unknown BASE-TYPE-ENCODING " << value;
	return Encodings::BaseType_Encodings_UNSIGNED_INTEGER;
}

bool SwBaseTypeProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "SW-BASE-TYPE") {
		ReadUUID(element, first);
		return true;
	}
	if (name == "BASE-TYPE-SIZE") {
		message->set_bitlength(UnsignedText(element.GetText()));
		return false;
	}
	if (name == "BASE-TYPE-ENCODING") {
		message->set_encoding(ParseBaseTypeEncoding(element.GetText()));
		return false;
	}
	if (name == "BYTE-ORDER") {
		message->set_byteorder(ParseByteOrder(element.GetText()));
		return false;
	}
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Runtime::BaseType> SwBaseTypeProcessor::Build() {
	return BuildInPackage<Runtime::BaseType>("BaseType", *message);
}

} // namespace AUTOSAR::Foundation
