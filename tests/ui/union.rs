// A union is rejected with exactly one error that spans the whole item, from
// its first outer attribute through its closing brace.

#[derive(morvane::Error)]
pub union Plain { pub a: u32, pub b: f32 }

#[derive(morvane::Error)]
#[repr(C)]
pub union WithAttrAndGenerics<T: Copy> where T: Default {
    pub a: T,
    pub b: u64,
}

// The stand-in implementations that come with the error keep uses of the
// union as an error free of follow-on errors.
impl std::fmt::Debug for Plain {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str("Plain")
    }
}

pub fn as_error(plain: &Plain) -> &(dyn std::error::Error + 'static) {
    plain
}

pub fn message<T: Copy + Default>(value: &WithAttrAndGenerics<T>) -> String {
    value.to_string()
}
