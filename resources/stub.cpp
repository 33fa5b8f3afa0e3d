// stub.cpp -- placeholder so the resources library exists until its subsystem is built.
namespace velkin_resources_stub { int unused = 0; }
