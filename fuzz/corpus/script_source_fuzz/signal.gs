include "lamp.gs"
class Signal isclass Lamp {
  int aspect;
  void Set(int a) { switch (a) { case 0: Switch(false); break; default: Switch(true); } aspect = a; }
};
