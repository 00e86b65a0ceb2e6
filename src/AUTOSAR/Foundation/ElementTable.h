#pragma once
// The element table: the ARXML element kinds the importer reads directly under a package's
// ELEMENTS, each with the function that reads and builds one such element.

#include <span>
#include <string_view>

namespace tinyxml2 {
class XMLElement;
}

namespace AUTOSAR::Foundation {

class ARXMLImpl;

struct ElementEntry {
	enum class Kind {
		Element,  // read and built by `process`
		Elements, // the ELEMENTS container itself: its children are visited
	};
	std::string_view tag;
	Kind kind;
	// Makes the message and the processor on the stack, lets the element accept the processor
	// and builds; null while the kind's processor is not there, which reads like an unlisted tag.
	void (*process)(ARXMLImpl& document, const tinyxml2::XMLElement& element);
};

// The rows in the order of comparison.
std::span<const ElementEntry> ElementTable();

// The row of a tag (whole, case-sensitive), looked up among the rows of its first letter only;
// null when the table does not list it. `comparisons`, when given, receives the number of tag
// comparisons made.
const ElementEntry* FindElementEntry(std::string_view tag, unsigned* comparisons = nullptr);

} // namespace AUTOSAR::Foundation
