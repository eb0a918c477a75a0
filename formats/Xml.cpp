// The XML reader: expat's callbacks handed on to the part's handler.
#include "formats/Xml.h"

#include <expat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/Workbook.h"
#include "formats/WorkbookWords.h"

namespace formats {

// Turns one in-memory XML part into calls on an XmlHandler, with expat doing the parsing. ParseXml
// registers callbacks that share a small Reading record through expat's user data, and names pass
// through SplitName before the handler gets them. Handlers look up attributes with Attribute,
// which splits names the same way. The views point into expat's own memory, so a handler must copy
// what it keeps beyond the callback.
XmlName SplitName(const XML_Char* name) {
    const std::string_view whole = name;
    const std::size_t space = whole.rfind(' ');
    if (space == std::string_view::npos) return {{}, whole};
    return {whole.substr(0, space), whole.substr(space + 1)};
}

// Expat's array alternates names and values up to a null pointer, hence the step of two. An
// unprefixed attribute has an empty URI, even under a default namespace.
std::optional<std::string_view> Attribute(const XML_Char** attributes, std::string_view uri,
                                          std::string_view local) {
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        const XmlName name = SplitName(attributes[i]);
        if (name.uri == uri && name.local == local) return std::string_view(attributes[i + 1]);
    }
    return std::nullopt;
}

bool ParseXml(const std::string& part, std::string_view xml, XmlHandler& handler,
              std::string& problem) {
    // The separator here must stay the space that SplitName looks for.
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, ' '), &XML_ParserFree);
    if (parser == nullptr) {
        problem = "no memory to read " + Quoted(part);
        return false;
    }
    // The elements open are counted: a class list needs a few levels, and expat would keep
    // every open name of a part nested millions deep.
    struct Reading {
        XmlHandler& handler;
        std::size_t depth = 0;
    } reading{handler};
    handler.Attach(parser.get());
    XML_SetUserData(parser.get(), &reading);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            Reading& r = *static_cast<Reading*>(data);
            if (++r.depth > kMaxElementDepth) {
                r.handler.Fail("elements nested more than " + std::to_string(kMaxElementDepth) +
                               " deep, far deeper than a workbook's");
                return;
            }
            r.handler.Start(SplitName(name), attributes);
        },
        [](void* data, const XML_Char* name) {
            Reading& r = *static_cast<Reading*>(data);
            // Compared before the decrement, so an element at exactly the limit still gets its
            // End, while one past it, whose Start was withheld, gets none.
            if (r.depth-- > kMaxElementDepth) return;
            r.handler.End(SplitName(name));
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        // Expat may deliver one run of text in several calls, so handlers have to join the pieces.
        static_cast<Reading*>(data)->handler.Text({text, static_cast<std::size_t>(length)});
    });
    // No workbook part declares a document type: entities are refused before they are defined.
    XML_SetStartDoctypeDeclHandler(
        parser.get(), [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
            static_cast<Reading*>(data)->handler.Fail(
                "a document type declaration, which no workbook has");
        });
    const XML_Status status =
        XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    // The handler outlives the parser, and a later Fail must not reach a freed one.
    handler.Attach(nullptr);
    // Checked before the status: a stop by Fail also makes XML_Parse return an error, which would
    // otherwise be reported as malformed XML.
    if (!handler.problem().empty()) {
        problem = Quoted(part) + ": " + handler.problem();
        return false;
    }
    if (status != XML_STATUS_OK) {
        problem = Quoted(part) + " is not well-formed XML (line " +
                  std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                  XML_ErrorString(XML_GetErrorCode(parser.get())) + ")";
        return false;
    }
    return true;
}

}  // namespace formats
