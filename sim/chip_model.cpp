// placeholder so the simulator library has a source until the chip model lands
namespace kestrum_sim {
int chip_model_placeholder() { return 0; }
}
