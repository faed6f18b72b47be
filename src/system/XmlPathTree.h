#pragma once

#include <list>
#include <string>
#include <boost/shared_ptr.hpp>

class TiXmlElement;

namespace Tirovander {

// A small path language over a parsed XML tree: a list of steps taken from a start element,
// collecting element texts on the way. Made for property lists, where a value is the element
// that follows its "key" element. Actions never change once built and may be shared by paths
// and threads.
class XmlPathTreeAction
{
public:
    enum XmlAction
    {
        ROOT_FIRST_CHILD = 0, // no operation
        FIRST_CHILD = 1,      // first child element with the name
        NEXT_SIBLING = 2,     // next sibling element with the name
        FIND_SIBLING = 3,     // first child element with the name and the text
        EQUAL_VALUE = 4,      // the current element's text must be the text
        STORE_VALUE = 5       // append the current element's text to the output
    };

    virtual ~XmlPathTreeAction();
    virtual XmlPathTreeAction& operator=(const XmlPathTreeAction& other);

    XmlAction action() const { return m_action; }

protected:
    explicit XmlPathTreeAction(XmlAction action) : m_action(action) {}
    XmlPathTreeAction(const XmlPathTreeAction& other) = default;

private:
    XmlAction m_action;
};

class XmlPathTreeActionRootFirstChild : public XmlPathTreeAction
{
public:
    explicit XmlPathTreeActionRootFirstChild(std::string root);
    ~XmlPathTreeActionRootFirstChild() override;
    XmlPathTreeActionRootFirstChild& operator=(const XmlPathTreeActionRootFirstChild& other);
    std::string root() const { return m_root; }

private:
    std::string m_root;
};

class XmlPathTreeActionFirstChild : public XmlPathTreeAction
{
public:
    explicit XmlPathTreeActionFirstChild(std::string content);
    ~XmlPathTreeActionFirstChild() override;
    XmlPathTreeActionFirstChild& operator=(const XmlPathTreeActionFirstChild& other);
    std::string content() const { return m_content; }

private:
    std::string m_content;
};

class XmlPathTreeActionNextSibling : public XmlPathTreeAction
{
public:
    explicit XmlPathTreeActionNextSibling(std::string content);
    ~XmlPathTreeActionNextSibling() override;
    std::string content() const { return m_content; }

private:
    std::string m_content;
};

class XmlPathTreeActionFindSibling : public XmlPathTreeAction
{
public:
    XmlPathTreeActionFindSibling(std::string content, std::string tofind);
    ~XmlPathTreeActionFindSibling() override;
    std::string content() const { return m_content; }
    std::string tofind() const { return m_tofind; }

private:
    std::string m_content;
    std::string m_tofind;
};

class XmlPathTreeActionEqualValue : public XmlPathTreeAction
{
public:
    explicit XmlPathTreeActionEqualValue(std::string content);
    ~XmlPathTreeActionEqualValue() override;
    std::string content() const { return m_content; }

private:
    std::string m_content;
};

class XmlPathTreeActionStoreValue : public XmlPathTreeAction
{
public:
    XmlPathTreeActionStoreValue();
    ~XmlPathTreeActionStoreValue() override;
};

typedef std::list<boost::shared_ptr<const XmlPathTreeAction> > XmlPath;

class XmlPathTreeRunner
{
public:
    // Runs the actions in order from start (not null). False at the first action that fails;
    // texts stored before it stay in output, which is never emptied.
    static bool runXmlList(const XmlPath& path, std::list<std::string>& output, TiXmlElement* start);
};

} // namespace Tirovander
