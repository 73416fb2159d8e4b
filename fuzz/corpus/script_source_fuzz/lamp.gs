class Lamp { bool lit = true; public void Switch(bool on) { lit = on; } };
