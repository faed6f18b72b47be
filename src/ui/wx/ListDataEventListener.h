#pragma once

#include <boost/shared_ptr.hpp>

// Told of the clicks on a list's entries of type T. Window thread only.
template <class T>
class ListDataEventListener
{
public:
    virtual ~ListDataEventListener() {}
    virtual void onDataClick(boost::shared_ptr<T> data) = 0;
};
