// The compiled parts of Boost.JSON that its parser needs (error codes, the
// parse stack, its memory resources), once for the program. The whole
// library (boost/json/src.hpp) takes twice as long to compile and is unused.
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/detail/impl/default_resource.ipp>
#include <boost/json/detail/impl/except.ipp>
#include <boost/json/detail/impl/shared_resource.ipp>
#include <boost/json/detail/impl/stack.ipp>
#include <boost/json/impl/error.ipp>
