// stub.cpp -- placeholder so the save library exists until its subsystem is built.
namespace velkin_save_stub { int unused = 0; }
