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
