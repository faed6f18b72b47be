/*
 * Defines the path steps' constructors, destructors and copy assignments, and runs a path over a
 * TinyXML tree. runXmlList keeps one current element and moves or tests it with each step in list
 * order. It stops with false once a step leaves no element or finds no text. For
 * <dict><key>Name</key><string>x</string></dict> starting from dict, FIND_SIBLING("key", "Name"),
 * NEXT_SIBLING("string") and STORE_VALUE append "x".
 */
#include "system/XmlPathTree.h"

#include <utility>
#include <tinyxml.h>

namespace Tirovander {

XmlPathTreeAction::~XmlPathTreeAction() = default;

// Copies only the kind; each subclass assignment calls this first and then copies its own strings.
XmlPathTreeAction& XmlPathTreeAction::operator=(const XmlPathTreeAction& other)
{
    m_action = other.m_action;
    return *this;
}

XmlPathTreeActionRootFirstChild::XmlPathTreeActionRootFirstChild(std::string root)
    : XmlPathTreeAction(ROOT_FIRST_CHILD), m_root(std::move(root))
{
}
XmlPathTreeActionRootFirstChild::~XmlPathTreeActionRootFirstChild() = default;
XmlPathTreeActionRootFirstChild& XmlPathTreeActionRootFirstChild::operator=(const XmlPathTreeActionRootFirstChild& other)
{
    XmlPathTreeAction::operator=(other);
    m_root = other.m_root;
    return *this;
}

XmlPathTreeActionFirstChild::XmlPathTreeActionFirstChild(std::string content)
    : XmlPathTreeAction(FIRST_CHILD), m_content(std::move(content))
{
}
XmlPathTreeActionFirstChild::~XmlPathTreeActionFirstChild() = default;
XmlPathTreeActionFirstChild& XmlPathTreeActionFirstChild::operator=(const XmlPathTreeActionFirstChild& other)
{
    XmlPathTreeAction::operator=(other);
    m_content = other.m_content;
    return *this;
}

XmlPathTreeActionNextSibling::XmlPathTreeActionNextSibling(std::string content)
    : XmlPathTreeAction(NEXT_SIBLING), m_content(std::move(content))
{
}
XmlPathTreeActionNextSibling::~XmlPathTreeActionNextSibling() = default;

XmlPathTreeActionFindSibling::XmlPathTreeActionFindSibling(std::string content, std::string tofind)
    : XmlPathTreeAction(FIND_SIBLING), m_content(std::move(content)), m_tofind(std::move(tofind))
{
}
XmlPathTreeActionFindSibling::~XmlPathTreeActionFindSibling() = default;

XmlPathTreeActionEqualValue::XmlPathTreeActionEqualValue(std::string content)
    : XmlPathTreeAction(EQUAL_VALUE), m_content(std::move(content))
{
}
XmlPathTreeActionEqualValue::~XmlPathTreeActionEqualValue() = default;

XmlPathTreeActionStoreValue::XmlPathTreeActionStoreValue() : XmlPathTreeAction(STORE_VALUE) {}
XmlPathTreeActionStoreValue::~XmlPathTreeActionStoreValue() = default;

bool XmlPathTreeRunner::runXmlList(const XmlPath& path, std::list<std::string>& output, TiXmlElement* start)
{
    TiXmlElement* current = start;
    // Steps are taken by reference to their shared pointers, so no reference count changes per
    // step.
    for (const boost::shared_ptr<const XmlPathTreeAction>& step : path) {
        switch (step->action()) {
        case XmlPathTreeAction::FIRST_CHILD: {
            // The kind picks the subclass, since each subclass constructor passes its own kind to
            // the base.
            const auto& action = static_cast<const XmlPathTreeActionFirstChild&>(*step);
            current = current->FirstChildElement(action.content());
            break;
        }
        case XmlPathTreeAction::NEXT_SIBLING: {
            const auto& action = static_cast<const XmlPathTreeActionNextSibling&>(*step);
            current = current->NextSiblingElement(action.content());
            break;
        }
        case XmlPathTreeAction::FIND_SIBLING: {
            const auto& action = static_cast<const XmlPathTreeActionFindSibling&>(*step);
            // Searches the current element's children named content for the first whose text
            // equals tofind; that child becomes current, or null when none matches.
            const std::string wanted = action.tofind();
            TiXmlElement* found = nullptr;
            for (TiXmlElement* child = current->FirstChildElement(action.content()); child != nullptr;
                 child = child->NextSiblingElement(action.content())) {
                const char* text = child->GetText();
                // GetText yields null when the first child is not text, so an element without text
                // never matches.
                if (text != nullptr && wanted == text) {
                    found = child;
                    break;
                }
            }
            current = found;
            break;
        }
        case XmlPathTreeAction::EQUAL_VALUE: {
            const auto& action = static_cast<const XmlPathTreeActionEqualValue&>(*step);
            const char* text = current->GetText();
            // Tests without moving; a mismatch ends the run at once.
            if (text == nullptr || action.content() != text) {
                return false;
            }
            break;
        }
        case XmlPathTreeAction::STORE_VALUE: {
            // An element without text fails the path rather than storing an empty string.
            const char* text = current->GetText();
            if (text == nullptr) {
                return false;
            }
            output.push_back(text);
            break;
        }
        // ROOT_FIRST_CHILD lands here and leaves current as it is.
        default:
            break;
        }
        // Checked after every step, so the next step never starts from null; only the moving steps
        // can set it.
        if (current == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace Tirovander
