// stub.cpp -- placeholder so the text library exists until its subsystem is built.
namespace velkin_text_stub { int unused = 0; }
