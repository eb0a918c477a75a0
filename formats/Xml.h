// The XML parts of a workbook read with expat, namespaces resolved, through a handler of each
// part's own. No part may declare a document type, so that no entity is ever defined.
#pragma once

#include <expat.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace formats {

// An element's or an attribute's name as expat gives it with namespaces: "URI LOCAL", or
// "LOCAL" alone outside any namespace.
struct XmlName {
    std::string_view uri;
    std::string_view local;
};

// Splits a name as expat gives it.
XmlName SplitName(const XML_Char* name);

// The value of the attribute `local` in the namespace `uri` ("" for none).
std::optional<std::string_view> Attribute(const XML_Char** attributes, std::string_view uri,
                                          std::string_view local);

// What reads one XML part. Fail stops the reading with the first problem.
class XmlHandler {
  public:
    XmlHandler() = default;
    XmlHandler(const XmlHandler&) = delete;
    XmlHandler& operator=(const XmlHandler&) = delete;
    virtual ~XmlHandler() = default;

    virtual void Start(XmlName name, const XML_Char** attributes) = 0;
    virtual void End(XmlName name) = 0;
    virtual void Text(std::string_view /*text*/) {}

    void Fail(std::string problem) {
        if (!problem_.empty()) return;
        problem_ = std::move(problem);
        if (parser_ != nullptr) XML_StopParser(parser_, XML_FALSE);
    }
    const std::string& problem() const { return problem_; }
    void Attach(XML_Parser parser) { parser_ = parser; }

  private:
    XML_Parser parser_ = nullptr;
    std::string problem_;
};

// Reads `xml`, the part `part`, through `handler`; false with the problem said.
bool ParseXml(const std::string& part, std::string_view xml, XmlHandler& handler,
              std::string& problem);

}  // namespace formats
