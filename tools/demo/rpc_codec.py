"""XML-RPC: reading a methodCall, writing a methodResponse."""

from xml.parsers import expat

# Fault codes of the interoperability convention the service's server follows.
PARSE_ERROR = (-32700, "parse error. not well formed")
INVALID_CALL = (-32600, "server error. invalid xml-rpc.")
METHOD_NOT_FOUND = (-32601, "server error. requested method not found")

MAX_DEPTH = 64


class RpcError(Exception):
    def __init__(self, fault):
        super().__init__(fault[1])
        self.fault = fault


class _Element:
    __slots__ = ("tag", "children", "text")

    def __init__(self, tag):
        self.tag = tag
        self.children = []
        self.text = []

    def content(self):
        return "".join(self.text)


def _refuse(*_args):
    raise RpcError(PARSE_ERROR)


def _parse_tree(body):
    """The element tree of a document; no document type, so no entities and nothing fetched."""
    parser = expat.ParserCreate()
    parser.SetParamEntityParsing(expat.XML_PARAM_ENTITY_PARSING_NEVER)
    parser.StartDoctypeDeclHandler = _refuse
    parser.EntityDeclHandler = _refuse
    parser.ExternalEntityRefHandler = _refuse
    stack = [_Element(None)]

    def start(tag, _attributes):
        if len(stack) > MAX_DEPTH:
            raise RpcError(INVALID_CALL)
        element = _Element(tag)
        stack[-1].children.append(element)
        stack.append(element)

    def end(_tag):
        stack.pop()

    def text(data):
        stack[-1].text.append(data)

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = text
    try:
        parser.Parse(body, True)
    except expat.ExpatError:
        raise RpcError(PARSE_ERROR) from None
    return stack[0].children[0]


def _only(element, tag):
    found = [child for child in element.children if child.tag == tag]
    if len(found) != 1:
        raise RpcError(INVALID_CALL)
    return found[0]


def _value(element):
    if not element.children:
        return element.content()  # a value with no type element is a string
    if len(element.children) != 1 or element.content().strip():
        raise RpcError(INVALID_CALL)
    typed = element.children[0]
    kind, text = typed.tag, typed.content()
    try:
        if kind == "string":
            return text
        if kind in ("int", "i4", "i8"):
            return int(text.strip())
        if kind == "boolean":
            return {"0": False, "1": True}[text.strip()]
        if kind == "double":
            return float(text.strip())
        if kind in ("dateTime.iso8601", "base64"):
            return text.strip()
        if kind == "nil":
            return None
        if kind == "array":
            return [_value(item) for item in _only(typed, "data").children if item.tag == "value"]
        if kind == "struct":
            return {_only(member, "name").content(): _value(_only(member, "value"))
                    for member in typed.children if member.tag == "member"}
    except (ValueError, KeyError):
        raise RpcError(INVALID_CALL) from None
    raise RpcError(INVALID_CALL)


def parse_call(body):
    """(method name, list of parameters) of a methodCall document."""
    root = _parse_tree(body)
    if root.tag != "methodCall":
        raise RpcError(INVALID_CALL)
    name = _only(root, "methodName").content().strip()
    params = [child for child in root.children if child.tag == "params"]
    if len(params) > 1:
        raise RpcError(INVALID_CALL)
    values = [_value(_only(param, "value"))
              for param in (params[0].children if params else []) if param.tag == "param"]
    return name, values


def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def _lines(value, depth, out):
    """Writes a value laid out one element a line, indented a blank a level."""
    pad = " " * depth
    out.append(pad + "<value>")
    inner = " " * (depth + 1)
    if isinstance(value, bool):
        out.append("%s<boolean>%d</boolean>" % (inner, value))
    elif isinstance(value, int):
        out.append("%s<int>%d</int>" % (inner, value))
    elif isinstance(value, float):
        out.append("%s<double>%s</double>" % (inner, repr(value)))
    elif isinstance(value, dict):
        out.append(inner + "<struct>")
        for name, member in value.items():
            out.append(inner + " <member>")
            out.append("%s  <name>%s</name>" % (inner, _escape(name)))
            _lines(member, depth + 3, out)
            out.append(inner + " </member>")
        out.append(inner + "</struct>")
    elif isinstance(value, (list, tuple)):
        out.append(inner + "<array>")
        out.append(inner + " <data>")
        for item in value:
            _lines(item, depth + 3, out)
        out.append(inner + " </data>")
        out.append(inner + "</array>")
    else:
        out.append("%s<string>%s</string>" % (inner, _escape(str(value))))
    out.append(pad + "</value>")


def _document(body_lines):
    head = ['<?xml version="1.0" encoding="utf-8"?>', "<methodResponse>"]
    return ("\n".join(head + body_lines + ["</methodResponse>"]) + "\n").encode("utf-8")


def response(value):
    """A methodResponse document holding one value, as UTF-8 bytes."""
    out = ["<params>", " <param>"]
    _lines(value, 2, out)
    out += [" </param>", "</params>"]
    return _document(out)


def fault(code, text):
    out = ["<fault>"]
    _lines({"faultCode": code, "faultString": text}, 1, out)
    out.append("</fault>")
    return _document(out)
